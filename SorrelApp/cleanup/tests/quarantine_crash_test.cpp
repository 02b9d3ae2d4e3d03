// Whatever moment Sorrel dies, every file is at its place or listed in the quarantine.
//
// Each operation runs in a child process that ends itself (_exit) at its N-th step: every change
// the operation makes on disk or in the store is announced first through the engines' injected
// steps, and the N-th announcement ends the process, for every N from the first step to the
// last. Then start-up recovery runs, as the next start would, and the rule is checked with
// checksums: the item is whole (every entry, its kind, its bytes and its link target) in exactly
// one of its two states, at its original place and not listed, or listed and at its quarantined
// path, and nothing else is left behind (no note, no partial copy, no temporary file). No timing
// is involved. The operations run on one file system and, where the test may mount one, with
// Sorrel's data folder (its quarantine and archive) on a second, memory, file system.
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/cleanup/QuarantineDescription.h"
#include "core/ArchiveCandidate.h"
#include "core/ScanItem.h"
#include "core/Uuid.h"
#include "organisation/DefaultArchiveEngine.h"
#include "persistence/Database.h"
#include "persistence/SQLiteAuditLogStore.h"
#include "persistence/SQLiteQuarantineStore.h"
#include "platform/DataFolderLock.h"
#include "platform/FileMove.h"
#include "platform/Paths.h"
#include "platform/Sha256.h"
#include "platform/Zip.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using SorrelApp::FileSystemQuarantineEngine;
using SorrelCore::QuarantineItem;
using SorrelCore::ScanItem;
using SorrelPersistence::AuditLogEntry;

// How a child process ended.
constexpr int finishedStatus = 0; // the operation ran to its end before its N-th step
constexpr int endedStatus = 42;   // ended at its N-th step

// The child's count of steps still to take; the step that finds it at zero ends the process.
int g_stepsLeft = -1;
// Called at every step in a child that waits for its parent at a chosen moment.
std::function<void()> g_atStep;

void takeStep()
{
    if (g_atStep)
        g_atStep();
    if (g_stepsLeft < 0)
        return;
    if (g_stepsLeft-- == 0)
        _exit(endedStatus);
}

// What a tree holds, entry by entry: relative path, then kind and bytes (SHA-256) or link
// target.
using Manifest = std::map<std::string, std::string>;

std::optional<Manifest> manifestOf(const fs::path &root)
{
    std::error_code error;
    const auto status = fs::symlink_status(root, error);
    if (error || !fs::exists(status))
        return std::nullopt;
    Manifest manifest;
    const auto describe = [](const fs::path &path) -> std::string {
        const auto kind = fs::symlink_status(path);
        if (fs::is_symlink(kind))
            return "link " + fs::read_symlink(path).string();
        if (fs::is_directory(kind))
            return "folder";
        return "file " + SorrelPlatform::sha256OfFile(path).value_or("unreadable");
    };
    manifest["."] = describe(root);
    if (fs::is_directory(status)) {
        for (auto it = fs::recursive_directory_iterator(root);
             it != fs::recursive_directory_iterator(); ++it)
            // Lexically: fs::relative follows links, which put a link at its target's name.
            manifest[it->path().lexically_relative(root).string()] = describe(it->path());
    }
    return manifest;
}

std::string describe(const std::optional<Manifest> &manifest)
{
    if (!manifest)
        return "(nothing)";
    std::ostringstream text;
    for (const auto &[path, what] : *manifest)
        text << path << ": " << what.substr(0, 20) << "; ";
    return text.str();
}

enum class Operation {
    quarantineFile,
    quarantineFolder,
    restore,
    erase,
    archiveThenQuarantine,
    archiveRestore
};

const char *nameOf(Operation operation)
{
    switch (operation) {
    case Operation::quarantineFile:
        return "quarantine a file";
    case Operation::quarantineFolder:
        return "quarantine a folder";
    case Operation::restore:
        return "restore a folder";
    case Operation::erase:
        return "delete a folder";
    case Operation::archiveThenQuarantine:
        return "archive, then quarantine";
    case Operation::archiveRestore:
        return "restore an archive";
    }
    return "";
}

// One place where Sorrel runs: a home with the user's files and Sorrel's data folder, each
// emptied and filled again before every run.
class Place final
{
public:
    Place(const fs::path &home, const fs::path &data) : m_home(home), m_data(data) {}

    const fs::path &home() const { return m_home; }
    fs::path support() const { return SorrelPlatform::sorrelSupportDirectory(); }
    fs::path quarantine() const { return support() / "Quarantine"; }
    fs::path archive() const { return support() / "Archive"; }
    fs::path database() const { return support() / "Sorrel.sqlite3"; }

    // The item the operation acts on, at its original place.
    fs::path item(Operation operation) const
    {
        return m_home / "Downloads" /
               (operation == Operation::quarantineFile ? "report.pdf" : "project");
    }

    void reset(Operation operation) const
    {
        emptyFolder(m_home);
        // The database stays, emptied (a new one costs a disk flush per table).
        fs::create_directories(support());
        for (const auto &entry : fs::directory_iterator(m_data)) {
            if (entry.path() != support())
                SorrelPlatform::removeTree(entry.path());
        }
        for (const auto &entry : fs::directory_iterator(support())) {
            if (entry.path() != database())
                SorrelPlatform::removeTree(entry.path());
        }
        SorrelPersistence::Database(database())
            .exec("DELETE FROM restore_actions; DELETE FROM quarantine_items; DELETE FROM "
                  "audit_log;");
        const fs::path item = this->item(operation);
        if (operation == Operation::quarantineFile) {
            SorrelTesting::writeFile(item, std::string(70'000, 'r'));
            return;
        }
        SorrelTesting::writeFile(item / "notes.txt", "notes");
        SorrelTesting::writeFile(item / "src" / "main.cpp", "int main() {}\n");
        SorrelTesting::writeFile(item / "src" / "deep" / "data.bin", std::string(5000, 'd'));
        fs::create_directories(item / "empty");
        fs::create_symlink("src/main.cpp", item / "link");
    }

private:
    static void emptyFolder(const fs::path &folder)
    {
        fs::create_directories(folder);
        for (const auto &entry : fs::directory_iterator(folder))
            SorrelPlatform::removeTree(entry.path());
    }

    fs::path m_home;
    fs::path m_data;
};

// The stores and engines of one process on the place's data folder.
struct Sorrel
{
    explicit Sorrel(const Place &place)
        : database(std::make_shared<SorrelPersistence::Database>(
              (fs::create_directories(place.support()), place.database()))),
          store(std::make_shared<SorrelPersistence::SQLiteQuarantineStore>(database)),
          auditLog(std::make_shared<SorrelPersistence::SQLiteAuditLogStore>(database)),
          archive(
              place.archive(),
              [](const fs::path &, const std::vector<std::string> &arguments) {
                  // The zip layer reads each file's content while it writes its temporary
                  // file: a step before each, before the tool and after it.
                  takeStep();
                  auto result = SorrelPlatform::runZipTool(
                      arguments, {.openContent =
                                      [](const fs::path &path) {
                                          takeStep();
                                          return SorrelPlatform::openZipContent(path);
                                      },
                                  .freeSpace = SorrelPlatform::freeSpaceOf});
                  takeStep();
                  return result;
              },
              SorrelOrganisation::DefaultArchiveEngine::archiveDirectorySize,
              SorrelOrganisation::DefaultArchiveEngine::defaultFolderTimeLimit, takeStep)
    {}

    // The quarantine engine, whose making settles what an earlier process left, as a start
    // does.
    std::unique_ptr<FileSystemQuarantineEngine> engine() const
    {
        return std::make_unique<FileSystemQuarantineEngine>(
            store, auditLog, std::nullopt, 30, FileSystemQuarantineEngine::MoveStep{},
            FileSystemQuarantineEngine::Clock{}, FileSystemQuarantineEngine::RemoveStep{},
            takeStep);
    }

    std::shared_ptr<SorrelPersistence::Database> database;
    std::shared_ptr<SorrelPersistence::SQLiteQuarantineStore> store;
    std::shared_ptr<SorrelPersistence::SQLiteAuditLogStore> auditLog;
    SorrelOrganisation::DefaultArchiveEngine archive;
};

ScanItem scanItem(const fs::path &path)
{
    return {.id = SorrelCore::Uuid::generate(),
            .path = path,
            .displayName = path.filename().string(),
            .sizeBytes = 1,
            .categoryID = "downloads"};
}

// Runs the operation in this (child) process; true when it succeeded.
bool runOperation(Operation operation, const Place &place)
{
    const Sorrel sorrel(place);
    const auto engine = sorrel.engine();
    const fs::path item = place.item(operation);
    switch (operation) {
    case Operation::quarantineFile:
    case Operation::quarantineFolder:
        return engine->quarantine({scanItem(item)}).failed.empty();
    case Operation::restore:
    case Operation::erase: {
        const std::vector<QuarantineItem> listed = sorrel.store->activeItems();
        if (listed.size() != 1)
            return false;
        if (operation == Operation::restore)
            engine->restore(listed[0]);
        else
            engine->permanentlyDelete(listed[0]);
        return true;
    }
    case Operation::archiveThenQuarantine: {
        const auto entry = sorrel.archive.archive({.id = SorrelCore::Uuid::generate(),
                                                   .path = item,
                                                   .displayName = "project",
                                                   .sizeBytes = 1,
                                                   .lastModifiedAt = SorrelCore::now()});
        ScanItem archived = scanItem(item);
        archived.categoryID = "smart-archive";
        archived.reason = "Archived to " + entry.archivePath.filename().string();
        return engine->quarantine({archived}).failed.empty();
    }
    case Operation::archiveRestore: {
        const auto entries = sorrel.archive.entries();
        if (entries.size() != 1)
            return false;
        sorrel.archive.restore(entries[0]);
        return true;
    }
    }
    return false;
}

// What one run left, judged by the rule; empty when it holds.
std::string brokenRule(Operation operation, const Place &place, const Manifest &whole,
                       bool finished)
{
    const Sorrel sorrel(place);
    std::vector<QuarantineItem> listed;
    try {
        listed = sorrel.store->activeItems();
    } catch (const std::exception &error) {
        return std::string("the store cannot be read: ") + error.what();
    }
    if (listed.size() > 1)
        return "more than one record";
    const fs::path original = place.item(operation);
    const auto atPlace = manifestOf(original);
    const bool erased = operation == Operation::erase && listed.empty();
    std::ostringstream broken;
    if (operation == Operation::archiveRestore) {
        // The archive stays whatever happens: the item is back whole, or not at all.
        if (!listed.empty())
            broken << "an archive restore made a record; ";
        if (atPlace && atPlace != whole)
            broken << "not whole at its place: " << describe(atPlace);
        if (finished && !atPlace)
            broken << "the restore finished, yet nothing is at the original place";
        finished = false;
    } else if (erased) {
        if (atPlace)
            broken << "erased, yet something at the original place";
    } else if (listed.empty()) {
        if (atPlace != whole)
            broken << "not listed and not whole at its place: " << describe(atPlace);
    } else {
        if (atPlace)
            broken << "listed, yet something at the original place: " << describe(atPlace);
        const auto quarantined = manifestOf(listed[0].quarantinedPath);
        if (quarantined != whole)
            broken << "listed and not whole in the quarantine: " << describe(quarantined);
    }
    // The state an operation that ran to its end must reach.
    if (finished) {
        const bool inQuarantine = !listed.empty();
        const bool expected = operation == Operation::restore ? !inQuarantine
                              : operation == Operation::erase ? erased
                                                              : inQuarantine;
        if (!expected)
            broken << "the operation finished, yet the item is not where it ended";
    }
    // The listed item tells of itself beside its folder, as its record does.
    const fs::path description =
        listed.empty() ? fs::path()
                       : fs::path(listed[0].quarantinedPath.parent_path().native() + ".item");
    if (!listed.empty() && SorrelApp::QuarantineDescription::parse(
                               SorrelTesting::readFile(description),
                               listed[0].quarantinedPath.parent_path()) != listed[0])
        broken << "listed without its description; ";
    // Nothing else is left: no note, and no item folder holding anything but a listed item.
    for (const auto &entry : fs::directory_iterator(place.quarantine())) {
        if (!entry.is_directory()) {
            if (entry.path() != description)
                broken << "a file left in the quarantine: " << entry.path().filename() << "; ";
            continue;
        }
        for (const auto &inner : fs::directory_iterator(entry.path())) {
            if (listed.empty() || inner.path() != listed[0].quarantinedPath)
                broken << "an unlisted entry in the quarantine: " << inner.path() << "; ";
        }
    }
    // Beside the original place, only the item itself.
    for (const auto &entry : fs::directory_iterator(original.parent_path())) {
        if (entry.path() != original)
            broken << "left beside the original place: " << entry.path().filename() << "; ";
    }
    // Every archive whole: a zip with its index, nothing else.
    if (fs::exists(place.archive())) {
        for (const auto &entry : fs::directory_iterator(place.archive())) {
            fs::path other = entry.path();
            const std::string extension = other.extension().string();
            if (extension != ".zip" && extension != ".json") {
                broken << "left in the archive folder: " << entry.path().filename() << "; ";
                continue;
            }
            other.replace_extension(extension == ".zip" ? ".json" : ".zip");
            if (!fs::exists(other))
                broken << "an archive without its pair: " << entry.path().filename() << "; ";
        }
    }
    return broken.str();
}

struct RunSummary
{
    int steps = 0; // the steps of a run to the end
    int runs = 0;
    int whole = 0;
};

// Every N from 1 on: a fresh place (the item quarantined first for restore and erase), the
// operation in a child ended at its N-th step, start-up recovery here, then the rule.
RunSummary crashAtEveryStep(Operation operation, const Place &place, const std::string &label)
{
    RunSummary summary;
    for (int n = 1; n < 1000; ++n) {
        place.reset(operation);
        Manifest whole = *manifestOf(place.item(operation));
        if (operation == Operation::restore || operation == Operation::erase) {
            const Sorrel sorrel(place);
            const auto result = sorrel.engine()->quarantine({scanItem(place.item(operation))});
            EXPECT_TRUE(result.failed.empty()) << label;
        }
        if (operation == Operation::archiveRestore) {
            const Sorrel sorrel(place);
            sorrel.archive.archive({.id = SorrelCore::Uuid::generate(),
                                    .path = place.item(operation),
                                    .displayName = "project",
                                    .sizeBytes = 1,
                                    .lastModifiedAt = SorrelCore::now()});
            EXPECT_FALSE(SorrelPlatform::removeTree(place.item(operation))) << label;
        }
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            g_stepsLeft = n - 1;
            const bool succeeded = runOperation(operation, place);
            _exit(succeeded ? finishedStatus : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child) << label;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_TRUE(code == finishedStatus || code == endedStatus)
            << label << ", step " << n << ": the child ended with " << code;
        const bool finished = code == finishedStatus;
        {
            // The next start: recovery in the quarantine engine's making, and the archive's.
            const Sorrel next(place);
            next.engine();
            next.archive.removeUnfinishedArchives();
        }
        ++summary.runs;
        const std::string broken = brokenRule(operation, place, whole, finished);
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

class QuarantineCrashTest : public testing::Test
{
protected:
    SorrelTesting::TempFolder m_temp{"sorrel-crash"};
};

TEST_F(QuarantineCrashTest, EveryFileIsAtItsPlaceOrListedWhereverSorrelDies)
{
    const fs::path home = m_temp / "home";
    const fs::path data = m_temp / "data";
    fs::create_directories(home);
    fs::create_directories(data);
    const SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", data.c_str());
    struct FileSystems
    {
        const char *name;
        bool apart;
    };
    std::vector<FileSystems> fileSystems = {{"one file system", false}};
    // A second file system for Sorrel's data folder, mounted over it for the rest of the test.
    std::optional<SorrelTesting::ScratchFileSystem> scratch;
    scratch.emplace(data, 64);
    const std::string whyNot = scratch->whyNot();
    if (scratch->available())
        fileSystems.push_back({"two file systems", true});

    const Operation operations[] = {
        Operation::quarantineFile, Operation::quarantineFolder,      Operation::restore,
        Operation::erase,          Operation::archiveThenQuarantine, Operation::archiveRestore};
    std::ostringstream table;
    table << "operation                  | file systems     | steps | runs | whole\n";
    // The scratch file system goes first: the rows of one file system are made after it is
    // taken down.
    std::reverse(fileSystems.begin(), fileSystems.end());
    for (const FileSystems &where : fileSystems) {
        if (!where.apart)
            scratch.reset();
        const Place place(home, data);
        for (const Operation operation : operations) {
            const std::string label = std::string(nameOf(operation)) + ", " + where.name;
            const RunSummary summary = crashAtEveryStep(operation, place, label);
            EXPECT_GT(summary.steps, 0) << label;
            char row[160];
            std::snprintf(row, sizeof row, "%-26s | %-16s | %5d | %4d | %5d\n", nameOf(operation),
                          where.name, summary.steps, summary.runs, summary.whole);
            table << row;
        }
    }
    std::cout << table.str();
    if (fileSystems.size() == 1)
        GTEST_SKIP() << "checked on one file system only: " << whyNot;
}

TEST_F(QuarantineCrashTest, ASecondProcessOnTheSameDataFolderRefusesAndTheFirstFinishesWhole)
{
    // A second Sorrel started during a quarantine moved the item back in its start-up recovery
    // while the first went on to record it.
    const fs::path home = m_temp / "home";
    const fs::path data = m_temp / "data";
    const SorrelTesting::ScopedEnvironment dataHome("XDG_DATA_HOME", data.c_str());
    const Place place(home, data);
    place.reset(Operation::quarantineFolder);
    const fs::path original = place.item(Operation::quarantineFolder);
    const Manifest whole = *manifestOf(original);
    fs::create_directories(place.quarantine());

    int moved[2];
    int goOn[2];
    ASSERT_EQ(pipe2(moved, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(goOn, O_CLOEXEC), 0);
    std::fflush(nullptr);
    const pid_t first = fork();
    if (first == 0) {
        const SorrelPlatform::DataFolderLock lock(place.support());
        if (!lock.held())
            _exit(2);
        const Sorrel sorrel(place);
        bool paused = false;
        g_atStep = [&] {
            // Once the item has left its place, and before it is recorded.
            if (!paused && !fs::exists(original)) {
                paused = true;
                char byte = 1;
                if (write(moved[1], &byte, 1) != 1 || read(goOn[0], &byte, 1) != 1)
                    _exit(3);
            }
        };
        const auto engine = sorrel.engine();
        _exit(engine->quarantine({scanItem(original)}).failed.empty() ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(moved[0], &byte, 1), 1);

    const pid_t second = fork();
    if (second == 0) {
        // A start: the lock first, and recovery only with it.
        const SorrelPlatform::DataFolderLock lock(place.support());
        if (lock.heldElsewhere())
            _exit(10);
        const Sorrel sorrel(place);
        sorrel.engine();
        _exit(11);
    }
    int status = 0;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 10) << "the second was not refused";
    EXPECT_FALSE(fs::exists(original)) << "the second moved the item back";

    ASSERT_EQ(write(goOn[1], &byte, 1), 1);
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const int fd : {moved[0], moved[1], goOn[0], goOn[1]})
        close(fd);
    EXPECT_EQ(brokenRule(Operation::quarantineFolder, place, whole, true), "");
}

} // namespace
