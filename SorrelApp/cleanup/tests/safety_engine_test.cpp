/*
 * Checks which paths count as protected, which folders hold a protected location, and how scan
 * items are graded as a result. The first four tests put paths straight to ProtectedPathRegistry;
 * the last two go through DefaultSafetyEngine, whose grades must follow the same path rules. The
 * tests share a fixture with a temporary home folder, and those that need links or folders on disk
 * make them before the first question, since the answers depend on where links lead.
 */
#include "SorrelApp/cleanup/DefaultSafetyEngine.h"
#include "SorrelApp/cleanup/ProtectedPathRegistry.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using SorrelApp::DefaultSafetyEngine;
using SorrelCore::CleanupRiskLevel;
using SorrelCore::SafetyEvaluation;
using SorrelCore::ScanItem;
namespace fs = std::filesystem;

#ifdef __linux__
// A constant rather than more #ifdefs, so table rows can use it as an expected value and the
// Linux-only test is still compiled on other platforms.
constexpr bool linuxBuild = true;
#else
constexpr bool linuxBuild = false;
#endif

// Whether /lib is /usr/lib (merged into /usr, as on Debian 12).
bool libIsUsrLib()
{
    // With an error code the call returns false instead of throwing when a path is missing, so the
    // helper can stand inside a table on a system without these folders.
    std::error_code error;
    return fs::equivalent("/lib", "/usr/lib", error);
}

// A temporary home folder, set as $HOME for the test's duration.
class SafetyEngineTest : public testing::Test
{
protected:
    // Declared before the two paths, which are initialised from it in member order. The home lies
    // two levels down so that home/b can stand for another user's home under the same base.
    SorrelTesting::TempHome m_temp{"home/a"};
    fs::path m_base = m_temp.path();
    fs::path m_home = m_temp.home();
};

// Pairs protected folders with near misses. Names are compared by whole component and without
// regard to case: /SYSTEM/x is protected, /Systemfoo is not. The home folder's rules hold for the
// current $HOME only, so home/b/Library/Mail is free.
TEST_F(SafetyEngineTest, ProtectedLocationsAndTheirNeighbours)
{
    struct Case
    {
        fs::path path;
        bool isProtected;
    };
    // The macOS folders are expected to be protected on Linux builds too; only the /usr/local row
    // depends on the platform. The ".." rows are judged after the path is resolved:
    // Library/Mail/../Caches/x becomes Library/Caches/x and is free, while
    // Downloads/../Library/Mail becomes Library/Mail and is protected. None of these folders is
    // made in the temporary home, so the answer must not need them to exist.
    const Case cases[] = {
        {"/System/Library/Caches/x", true},
        {"/SYSTEM/x", true},
        {"/System", true},
        {"/Systemfoo", false},
        {"/usr/local/bin/tool", linuxBuild}, // Linux protects the whole of /usr
        {"/usr/bin/env", true},
        {"/usr/sbin", true},
        {"/Library/LaunchDaemons", true},
        {"/Library/LaunchAgents/x", false},
        {"/Library/Security/x/y", true},
        {"/Library/Extensions/a.kext", true},
        {m_home / "Library/Mail", true},
        {m_home / "Library/Mail/V10/x", true},
        {m_home / "library/MAIL/x", true},
        {m_home / "Library/Mailboxes", false},
        {m_home / "Library/CloudStorage/Drive/x", true},
        {m_home / "Library/Caches/x", false},
        {m_home / "Library/Mail/../Caches/x", false},
        {m_home / "Downloads/../Library/Mail", true},
        {m_base / "home/b/Library/Mail", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SorrelApp::ProtectedPathRegistry::isProtected(c.path), c.isProtected) << c.path;
}

// Skipped at run time on other platforms, where these folders carry no such expectation.
TEST_F(SafetyEngineTest, LinuxSystemFoldersAreProtectedAndTheUsersOwnAreNot)
{
    if (!linuxBuild)
        GTEST_SKIP() << "Linux's system folders";
    struct Case
    {
        fs::path path;
        bool isProtected;
    };
    // The later rows are near misses: /var/lib is protected but /var/library and /var/log are not,
    // and /root does not cover /rootfs. System names count only from the root, so an "etc" folder
    // inside Downloads stays free.
    const Case cases[] = {
        {"/etc", true},
        {"/etc/cron.d/job", true},
        {"/ETC/passwd", true},
        {"/usr/lib/x86_64-linux-gnu/libc.so.6", true},
        {"/usr/share/applications/app.desktop", true},
        {"/boot/vmlinuz", true},
        {"/lib/modules", true},
        {"/lib64/ld-linux-x86-64.so.2", true},
        {"/lib32/x", true},
        {"/libx32/x", true},
        {"/var/lib/dpkg/status", true},
        {"/var/spool/cron/crontabs/a", true},
        {"/root/.bashrc", true},
        {"/proc/1/environ", true},
        {"/sys/kernel", true},
        {"/dev/sda", true},
        {"/etcetera/x", false},
        {"/var/library/x", false},
        {"/var/log/app.log", false},
        {"/var/tmp/x", false},
        {"/tmp/x", false},
        {"/opt/app/x", false},
        {"/run/media/a/Backup/x", false},
        {"/rootfs/x", false},
        {m_home / ".cache/app/x", false},
        {m_home / "Downloads/etc/x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SorrelApp::ProtectedPathRegistry::isProtected(c.path), c.isProtected) << c.path;
    // /var holds a protected location because /var/lib lies below it; nothing protected lies below
    // /var/log.
    EXPECT_TRUE(SorrelApp::ProtectedPathRegistry::holdsProtected("/var"));
    EXPECT_FALSE(SorrelApp::ProtectedPathRegistry::holdsProtected("/var/log"));
}

// holdsProtected looks downwards: it is true for a protected location itself and for the folders
// above it. Being inside one is not enough, so /usr/local is false even on Linux, where
// isProtected is true for paths in it.
TEST_F(SafetyEngineTest, FoldersHoldingAProtectedLocation)
{
    // Library must exist before a link can be made inside it. The mail folder becomes a link to
    // mailstore, and library-link a second way to reach Library.
    fs::create_directories(m_base / "mailstore");
    fs::create_directories(m_home / "Library");
    fs::create_symlink(m_base / "mailstore", m_home / "Library/Mail");
    fs::create_symlink(m_home / "Library", m_home / "library-link");
    struct Case
    {
        fs::path path;
        bool holds;
    };
    // Links count in both directions here. library-link is true because it leads to Library, which
    // holds Mail; mailstore is true because the protected Library/Mail leads to it, and so is the
    // base folder above it. By the same rule /usr/lib is true where /lib is a link to it.
    const Case cases[] = {
        {"/", true},
        {"/usr", true},
        {"/USR", true},
        {"/usr/bin", true},
        {"/usr/local", false},
        // On Linux, where /lib may be a link to it.
        {"/usr/lib", linuxBuild && libIsUsrLib()},
        {"/Library", true},
        {"/Library/LaunchAgents", false},
        {m_home, true},
        {m_home / "Library", true},
        {m_home / "library-link", true},
        {m_home / "Library/Mail", true},
        {m_home / "Library/Mailboxes", false},
        {m_home / "Downloads", false},
        {m_base / "mailstore", true},
        {m_base, true},
        {m_base / "home/b", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SorrelApp::ProtectedPathRegistry::holdsProtected(c.path), c.holds) << c.path;
}

// isProtected is asked both about the path as written and about where its links end; either one is
// enough to protect it.
TEST_F(SafetyEngineTest, LinksAreJudgedByWhereTheyLead)
{
    fs::create_symlink("/usr/sbin", m_home / "tools");
    fs::create_symlink("/usr/bin", m_home / "link");
    fs::create_directories(m_base / "mailstore");
    fs::create_directories(m_home / "Library");
    fs::create_symlink(m_base / "mailstore", m_home / "Library/Mail");
    fs::create_symlink(m_home / "Library/Mail", m_home / "mail-shortcut");

    EXPECT_TRUE(SorrelApp::ProtectedPathRegistry::isProtected(m_home / "tools"));
    // The link is a parent of the path here, not its last part: link/x is judged as /usr/bin/x,
    // whether or not such a file exists.
    EXPECT_TRUE(SorrelApp::ProtectedPathRegistry::isProtected(m_home / "link/x"));
    // The mail folder kept elsewhere through a link: what is addressed through the protected
    // folder stays protected; the folder it leads to, reached another way, is not.
    EXPECT_TRUE(SorrelApp::ProtectedPathRegistry::isProtected(m_home / "Library/Mail/V10/x"));
    EXPECT_FALSE(SorrelApp::ProtectedPathRegistry::isProtected(m_base / "mailstore/x"));
    // Followed to its end, the shortcut leads through Library/Mail to mailstore. Only the written
    // path and the final target count, not the protected link passed on the way, so the answer is
    // false.
    EXPECT_FALSE(SorrelApp::ProtectedPathRegistry::isProtected(m_home / "mail-shortcut"));
    EXPECT_FALSE(SorrelApp::ProtectedPathRegistry::isProtected(m_home / "Downloads/nothing"));
}

// The path decides first. On a protected path the item's own level and reason are replaced;
// elsewhere both are passed through, and of the levels tested only safe may be selected
// automatically without explicit review.
TEST_F(SafetyEngineTest, GradesFromTheProtectedTestAndTheItemsOwnLevel)
{
    struct Case
    {
        const char *name;
        fs::path path;
        CleanupRiskLevel level;
        SafetyEvaluation expected;
    };
    const std::string reason = "Cache files — 4 KB";
    // Shared by the rows on protected paths, one safe and one review, to show that the grade there
    // does not depend on the item's level.
    const SafetyEvaluation protectedGrade{CleanupRiskLevel::neverAutoDelete, false, true,
                                          DefaultSafetyEngine::protectedRationale};
    const Case cases[] = {
        {"safe item",
         m_home / "Library/Caches/x",
         CleanupRiskLevel::safe,
         {CleanupRiskLevel::safe, true, false, reason}},
        {"review item",
         m_home / "Downloads/x",
         CleanupRiskLevel::review,
         {CleanupRiskLevel::review, false, true, reason}},
        {"advanced item",
         m_home / "x",
         CleanupRiskLevel::advanced,
         {CleanupRiskLevel::advanced, false, true, reason}},
        {"protected level",
         m_home / "x",
         CleanupRiskLevel::protected_,
         {CleanupRiskLevel::protected_, false, true, reason}},
        {"never level",
         m_home / "x",
         CleanupRiskLevel::neverAutoDelete,
         {CleanupRiskLevel::neverAutoDelete, false, true, reason}},
        {"safe item under /usr/bin", "/usr/bin/x", CleanupRiskLevel::safe, protectedGrade},
        {"review item in the mail folder", m_home / "Library/Mail/x", CleanupRiskLevel::review,
         protectedGrade},
    };
    const DefaultSafetyEngine engine;
    for (const Case &c : cases) {
        const ScanItem item{.path = c.path, .riskLevel = c.level, .reason = reason};
        const SafetyEvaluation evaluation = engine.evaluate(item);
        EXPECT_EQ(evaluation, c.expected) << c.name;
        // The two single questions must agree with the full evaluation, so that callers may use
        // either.
        EXPECT_EQ(engine.canAutoSelect(item), evaluation.canAutoSelect) << c.name;
        EXPECT_EQ(engine.requiresExplicitReview(item), evaluation.requiresExplicitReview) << c.name;
    }
}

// The batch call must give the same flags, in the order of the items, as asking about each item
// alone.
TEST_F(SafetyEngineTest, ManyItemsAtOnceAreGradedAsOneByOne)
{
    fs::create_symlink("/usr/bin", m_home / "link");
    struct Case
    {
        fs::path path;
        CleanupRiskLevel level;
        bool canAutoSelect;
    };
    // The first two rows share a path but differ in level, so an answer may not be reused for a
    // path alone. The rest are safe items whose path decides: a different case, a link, a system
    // folder, and another user's mail folder, which stays selectable.
    const Case cases[] = {
        {m_home / "Library/Caches/x", CleanupRiskLevel::safe, true},
        {m_home / "Library/Caches/x", CleanupRiskLevel::review, false},
        {m_home / "library/MAIL/x", CleanupRiskLevel::safe, false},
        {m_home / "link/x", CleanupRiskLevel::safe, false},
        {"/System/x", CleanupRiskLevel::safe, false},
        {m_base / "home/b/Library/Mail", CleanupRiskLevel::safe, true},
    };
    std::vector<ScanItem> items;
    for (const Case &c : cases)
        items.push_back({.path = c.path, .riskLevel = c.level});
    const DefaultSafetyEngine engine;
    const std::vector<bool> flags = engine.canAutoSelectEach(items);
    // Stops the test on a mismatch, because the loop below indexes flags by the position of the
    // item.
    ASSERT_EQ(flags.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(flags[i], cases[i].canAutoSelect) << items[i].path;
        EXPECT_EQ(engine.canAutoSelect(items[i]), cases[i].canAutoSelect) << items[i].path;
    }
    EXPECT_TRUE(engine.canAutoSelectEach({}).empty());
}

} // namespace
