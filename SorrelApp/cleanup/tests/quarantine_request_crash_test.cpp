// Whatever moment Sorrel dies while it quarantines many items in one request, every file is whole
// at its place or listed in the quarantine, and every listed item restores.
//
// As in the single-item crash test, the request runs in a child process that ends itself (_exit)
// at its N-th announced change, for every N from the first to the last; then start-up recovery
// runs and the rule is checked file by file. The flushes are left out (a process that ends keeps
// what it wrote in the system's cache; they are checked in order elsewhere), so that the many
// runs stay quick (the database's too). On one file system and, where the test may mount one, with
// Sorrel's data folder on a second, memory, file system.
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/QuarantineDescription.h"
#include "core/ScanItem.h"
#include "core/Uuid.h"
#include "persistence/Database.h"
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/FileMove.h"
#include "platform/Paths.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SorrelApp::FileSystemQuarantineEngine;
using SorrelCore::QuarantineItem;
using SorrelCore::ScanItem;

// Files of the request, each its own item: enough for several steps of every kind to fall
// between two others, few enough for a run at each step to stay quick.
constexpr int fileCount = 32;
// Every how many runs the listed items are all restored.
constexpr int restoreEvery = 25;

constexpr int finishedStatus = 0;
constexpr int endedStatus = 42;

int g_stepsLeft = -1;

void takeStep()
{
    if (g_stepsLeft < 0)
        return;
    if (g_stepsLeft-- == 0)
        _exit(endedStatus);
}

std::error_code noFlush(int, SorrelPlatform::FlushKind)
{
    return {};
}

std::string contentOf(int index)
{
    std::string bytes = "file " + std::to_string(index) + "\n";
    bytes.resize(1024, static_cast<char>('a' + index % 26));
    return bytes;
}

class Place final
{
public:
    Place(const fs::path &home, const fs::path &data) : m_home(home), m_data(data) {}

    fs::path downloads() const { return m_home / "Downloads"; }
    fs::path file(int index) const
    {
        return downloads() / ("file-" + std::to_string(index) + ".bin");
    }
    fs::path support() const { return SorrelPlatform::sorrelSupportDirectory(); }
    fs::path quarantine() const { return support() / "Quarantine"; }
    fs::path database() const { return support() / "Sorrel.sqlite3"; }

    void reset() const
    {
        for (const fs::path &folder : {m_home, m_data}) {
            fs::create_directories(folder);
            for (const auto &entry : fs::directory_iterator(folder)) {
                if (entry.path() != support() && entry.path() != support().parent_path())
                    SorrelPlatform::removeTree(entry.path());
            }
        }
        fs::create_directories(support());
        for (const auto &entry : fs::directory_iterator(support())) {
            if (entry.path() != database())
                SorrelPlatform::removeTree(entry.path());
        }
        SorrelPersistence::Database(database())
            .exec("PRAGMA synchronous = OFF; DELETE FROM restore_actions; DELETE FROM "
                  "quarantine_items; DELETE FROM audit_log;");
        for (int index = 0; index < fileCount; ++index)
            SorrelTesting::writeFile(file(index), contentOf(index));
    }

private:
    fs::path m_home;
    fs::path m_data;
};

struct Sorrel
{
    explicit Sorrel(const Place &place)
        : database(std::make_shared<SorrelPersistence::Database>(
              (fs::create_directories(place.support()), place.database()))),
          store(std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database)),
          auditLog(std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(database))
    {
        // The database's own flushes left out too, as the engine's are.
        database->exec("PRAGMA synchronous = OFF");
    }

    // The engine, whose making settles what an earlier process left, as a start does.
    std::unique_ptr<FileSystemQuarantineEngine> engine() const
    {
        return std::make_unique<FileSystemQuarantineEngine>(
            store, auditLog, std::nullopt, 30, FileSystemQuarantineEngine::MoveStep{},
            FileSystemQuarantineEngine::Clock{}, FileSystemQuarantineEngine::RemoveStep{}, takeStep,
            noFlush);
    }

    std::shared_ptr<SorrelPersistence::Database> database;
    std::shared_ptr<SorrelPersistence::SQLiteQuarantineStore> store;
    std::shared_ptr<SorrelPersistence::SQLiteAuditLogStore> auditLog;
};

// What one run left, judged by the rule; empty when it holds. With `restore`, every listed item
// is then restored and must be whole at its place.
std::string brokenRule(const Place &place, bool finished, bool restore)
{
    const Sorrel sorrel(place);
    std::vector<QuarantineItem> listed;
    try {
        listed = sorrel.store->activeItems();
    } catch (const std::exception &error) {
        return std::string("the store cannot be read: ") + error.what();
    }
    std::ostringstream broken;
    std::map<fs::path, QuarantineItem> byOriginal;
    std::set<fs::path> listedPaths;
    std::set<fs::path> descriptions;
    for (const QuarantineItem &item : listed) {
        if (!byOriginal.emplace(item.originalPath, item).second)
            broken << "two records of " << item.originalPath.filename() << "; ";
        listedPaths.insert(item.quarantinedPath);
        const fs::path description = item.quarantinedPath.parent_path().native() + ".item";
        descriptions.insert(description);
        if (SorrelApp::QuarantineDescription::parse(SorrelTesting::readFile(description),
                                                    item.quarantinedPath.parent_path()) != item)
            broken << "listed without its description: " << item.originalPath.filename() << "; ";
    }
    std::set<fs::path> files;
    for (int index = 0; index < fileCount; ++index) {
        const fs::path file = place.file(index);
        files.insert(file);
        const bool atPlace = fs::exists(fs::symlink_status(file));
        const auto found = byOriginal.find(file);
        if (found == byOriginal.end()) {
            if (!atPlace || SorrelTesting::readFile(file) != contentOf(index))
                broken << "not listed and not whole at its place: " << file.filename() << "; ";
            continue;
        }
        if (atPlace)
            broken << "listed, yet at its place: " << file.filename() << "; ";
        if (SorrelTesting::readFile(found->second.quarantinedPath) != contentOf(index))
            broken << "listed and not whole in the quarantine: " << file.filename() << "; ";
    }
    if (finished && listed.size() != static_cast<std::size_t>(fileCount))
        broken << "the request finished, yet " << listed.size() << " of " << fileCount
               << " are listed; ";
    // Nothing else is left: no note, no description of an item not listed, no unlisted entry.
    for (const auto &entry : fs::directory_iterator(place.quarantine())) {
        if (!entry.is_directory()) {
            if (!descriptions.contains(entry.path()))
                broken << "a file left in the quarantine: " << entry.path().filename() << "; ";
            continue;
        }
        for (const auto &inner : fs::directory_iterator(entry.path())) {
            if (!listedPaths.contains(inner.path()))
                broken << "an unlisted entry in the quarantine: " << inner.path() << "; ";
        }
    }
    for (const auto &entry : fs::directory_iterator(place.downloads())) {
        if (!files.contains(entry.path()))
            broken << "left beside the files: " << entry.path().filename() << "; ";
    }
    if (restore && broken.str().empty()) {
        const auto engine = sorrel.engine();
        for (const QuarantineItem &item : listed) {
            try {
                engine->restore(item);
            } catch (const std::exception &error) {
                broken << "a listed item does not restore: " << item.originalPath.filename() << " ("
                       << error.what() << "); ";
            }
        }
        for (int index = 0; index < fileCount; ++index) {
            if (SorrelTesting::readFile(place.file(index)) != contentOf(index))
                broken << "not whole at its place after the restore: "
                       << place.file(index).filename() << "; ";
        }
    }
    return broken.str();
}

struct RunSummary
{
    int steps = 0;
    int runs = 0;
    int whole = 0;
};

RunSummary crashAtEveryStep(const Place &place, const std::string &label)
{
    RunSummary summary;
    for (int n = 1; n < 100 * fileCount; ++n) {
        place.reset();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            g_stepsLeft = n - 1;
            const Sorrel sorrel(place);
            std::vector<ScanItem> items;
            for (int index = 0; index < fileCount; ++index)
                items.push_back({.id = SorrelCore::Uuid::generate(),
                                 .path = place.file(index),
                                 .displayName = place.file(index).filename().native(),
                                 .sizeBytes = 1024,
                                 .categoryID = "downloads"});
            const bool succeeded = sorrel.engine()->quarantine(items).failed.empty();
            _exit(succeeded ? finishedStatus : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child) << label;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(code == finishedStatus || code == endedStatus)
            << label << ", step " << n << ": the child ended with " << code;
        const bool finished = code != endedStatus;
        {
            const Sorrel next(place);
            next.engine(); // the next start's recovery
        }
        ++summary.runs;
        const std::string broken = brokenRule(place, finished, finished || n % restoreEvery == 0);
        EXPECT_EQ(broken, "") << label << ", ended at step " << n;
        if (broken.empty())
            ++summary.whole;
        if (finished) {
            summary.steps = n - 1;
            break;
        }
    }
    return summary;
}

TEST(QuarantineRequestCrashTest, EveryFileOfARequestIsAtItsPlaceOrListedWhereverSorrelDies)
{
    const SorrelTesting::TempFolder temp("sorrel-request-crash");
    const fs::path home = temp / "home";
    const fs::path data = temp / "data";
    fs::create_directories(home);
    fs::create_directories(data);
    const SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", data.c_str());
    std::ostringstream table;
    table << fileCount << " files in one request\n"
          << "file systems     | steps | runs | whole\n";
    const auto row = [&](const char *where, const RunSummary &summary) {
        char text[120];
        std::snprintf(text, sizeof text, "%-16s | %5d | %4d | %5d\n", where, summary.steps,
                      summary.runs, summary.whole);
        table << text;
    };
    std::string whyNot;
    {
        // A second file system for Sorrel's data folder, mounted over it for this block.
        const SorrelTesting::ScratchFileSystem scratch(data, 64);
        whyNot = scratch.whyNot();
        if (scratch.available()) {
            const RunSummary summary = crashAtEveryStep(Place(home, data), "two file systems");
            EXPECT_GT(summary.steps, 3 * fileCount);
            row("two file systems", summary);
        }
    }
    const RunSummary summary = crashAtEveryStep(Place(home, data), "one file system");
    EXPECT_GT(summary.steps, 3 * fileCount);
    row("one file system", summary);
    std::cout << table.str();
    if (!whyNot.empty())
        GTEST_SKIP() << "checked on one file system only: " << whyNot;
}

} // namespace
