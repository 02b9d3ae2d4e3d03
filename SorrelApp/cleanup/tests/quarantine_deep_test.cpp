#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "core/Uuid.h"
#include "persistence/Database.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/FileMove.h"
#include "platform/UniqueFd.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using SorrelPlatform::EntryAt;
using SorrelPlatform::UniqueFd;

constexpr int chainDepth = 8000;

// A chain of folders "d", each holding a file "f" with its level's number and the next folder.
void makeChain(const fs::path &root)
{
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    UniqueFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < chainDepth; ++level) {
        ASSERT_TRUE(folder) << level;
        UniqueFd file(openat(folder.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        const std::string bytes = std::to_string(level);
        ASSERT_TRUE(file && write(file.get(), bytes.data(), bytes.size()) ==
                                static_cast<ssize_t>(bytes.size()))
            << level;
        ASSERT_EQ(mkdirat(folder.get(), "d", 0755), 0) << level;
        folder.reset(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
}

// Whether the chain at `root` is whole: every level's file with its bytes, and an empty last
// folder. Gone through by descriptor, since its deeper levels are beyond what a path can name.
bool isWholeChain(const fs::path &root)
{
    UniqueFd folder(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    for (int level = 0; level < chainDepth; ++level) {
        if (!folder)
            return false;
        UniqueFd file(openat(folder.get(), "f", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        char bytes[16] = {};
        if (!file || read(file.get(), bytes, sizeof bytes - 1) < 0 ||
            std::string(bytes) != std::to_string(level))
            return false;
        folder.reset(openat(folder.get(), "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    struct stat status;
    return folder && fstatat(folder.get(), "d", &status, AT_SYMLINK_NOFOLLOW) != 0;
}

TEST(QuarantineDeepTree, AnEightThousandLevelChainMovesWholeAcrossFileSystems)
{
    // A chain 8,000 levels deep quarantined onto another file system took 4.9 GB of memory, and
    // the sanitised build overflowed its stack in the recursive copy. (Memory is measured by
    // bench/deep_quarantine_bench.cpp; this checks only that the chain moves whole.)
    SorrelTesting::TempHome home("home");
    const fs::path original = home.home() / "Downloads" / "chain";
    fs::create_directories(original.parent_path());
    makeChain(original);
    const fs::path root = home / "quarantine";
    fs::create_directories(root);
    SorrelTesting::ScratchFileSystem scratch(root, 256);
    SorrelApp::FileSystemQuarantineEngine::MoveStep move{};
    if (!scratch.available()) {
        move = [](const EntryAt &source, const EntryAt &destination) {
            return SorrelPlatform::moveEntry(source, destination,
                                             {.rename = [](const EntryAt &, const EntryAt &) {
                                                 return std::make_error_code(
                                                     std::errc::cross_device_link);
                                             }});
        };
    }
    auto store = std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(
        std::make_shared<SorrelPersistence::Database>(home / "Sorrel.sqlite3"));
    const SorrelApp::FileSystemQuarantineEngine engine(store, nullptr, root, 30, move);

    const auto result = engine.quarantine({SorrelCore::ScanItem{.id = SorrelCore::Uuid::generate(),
                                                                .path = original,
                                                                .displayName = "chain",
                                                                .sizeBytes = 0,
                                                                .categoryID = "downloads"}});
    ASSERT_EQ(result.quarantined.size(), 1u)
        << (result.failed.empty() ? "" : result.failed[0].reason);
    EXPECT_FALSE(fs::exists(fs::symlink_status(original)));
    EXPECT_TRUE(isWholeChain(result.quarantined[0].quarantinedPath));
    if (!scratch.available())
        GTEST_SKIP() << "moved with a forced copy on one file system: " << scratch.whyNot();
}

} // namespace
