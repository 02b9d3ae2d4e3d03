#include "organisation/ChildWalk.h"
#include "organisation/DefaultArchiveEngine.h"
#include "organisation/DefaultFileOrganiserEngine.h"
#include "organisation/DefaultStorageMapEngine.h"

#include "organisation/tests/support/TreeHelpers.h"
#include "testing/WithoutPermissionOverride.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace SorrelOrganisation {
namespace {

namespace fs = std::filesystem;
using SorrelCore::OperationProgress;
using SorrelOrganisationTests::TempHome;
using SorrelOrganisationTests::writeFile;
using SorrelTesting::WithoutPermissionOverride;

// A folder that may be read but not searched lists its children's names, and none of them can
// be examined. Such children were once dropped by every engine; they count as files of which
// nothing is known.
TEST(UnreadableChildrenTest, ChildrenThatCannotBeExaminedCountAsUnknownFiles)
{
    TempHome home;
    const fs::path folder = home / "Closed";
    writeFile(folder / "b.txt", "some text");
    writeFile(folder / "Sub" / "inside", std::string(50000, 'x'));
    writeFile(folder / ".hidden", "x");
    ASSERT_EQ(chmod(folder.c_str(), 0644), 0);
    struct Reopen
    {
        fs::path folder;
        ~Reopen() { chmod(folder.c_str(), 0755); }
    } reopen{folder};

    const WithoutPermissionOverride restricted;
    if (!restricted.active())
        GTEST_SKIP() << "file permissions cannot be enforced here";

    const auto children = listVisibleChildren(folder);
    ASSERT_EQ(children.size(), 2u);
    for (const auto &child : children) {
        EXPECT_EQ(child.path, folder / child.name);
        EXPECT_EQ(child.facts, SorrelPlatform::FileFacts{}) << child.name;
    }

    const struct
    {
        const char *engine;
        std::function<std::vector<std::string>(const SorrelCore::OperationProgressCallback &)> run;
        std::vector<std::string> expected;
    } cases[] = {
        {"storage map",
         [&](const auto &progress) {
             std::vector<std::string> rows;
             for (const auto &entry : DefaultStorageMapEngine().breakdown(folder, progress))
                 rows.push_back(std::string(entry.name()) + " " + std::to_string(entry.sizeBytes) +
                                (entry.isDirectory ? " folder" : " file"));
             return rows;
         },
         {"Sub 0 file", "b.txt 0 file"}},
        {"organiser",
         [&](const auto &progress) {
             std::vector<std::string> rows;
             const auto plan = DefaultFileOrganiserEngine().plan(
                 folder, SorrelCore::OrganisationRuleKind::byFileType, progress);
             for (const auto &move : plan.moves)
                 rows.push_back(move.destinationPath.lexically_relative(folder).string() + " (" +
                                move.reason + ")");
             return rows;
         },
         {"Other/Sub (No extension \u2192 Other)", "Documents/b.txt (.txt \u2192 Documents)"}},
        {"archive candidates",
         [&](const auto &progress) {
             std::vector<std::string> rows;
             for (const auto &candidate :
                  DefaultArchiveEngine(home / "Archive").candidates({folder}, -1, progress))
                 rows.push_back(candidate.displayName);
             return rows;
         },
         {}},
    };
    for (const auto &c : cases) {
        std::vector<OperationProgress> reports;
        EXPECT_EQ(c.run([&](const OperationProgress &p) { reports.push_back(p); }), c.expected)
            << c.engine;
        EXPECT_EQ(reports,
                  (std::vector<OperationProgress>{
                      {.unitsCompleted = 1, .totalUnits = 2, .currentItemLabel = "Sub"},
                      {.unitsCompleted = 2, .totalUnits = 2, .currentItemLabel = "b.txt"}}))
            << c.engine;
    }
}

} // namespace
} // namespace SorrelOrganisation
