#include "organisation/DefaultArchiveEngine.h"

#include "core/Errors.h"
#include "organisation/ArchiveEngineError.h"
#include "organisation/tests/support/TreeHelpers.h"
#include "platform/FileFacts.h"
#include "platform/FileMove.h"
#include "platform/Zip.h"
#include "testing/StopWait.h"
#include "testing/TempFolder.h"
#include "testing/WithoutPermissionOverride.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <future>
#include <limits>
#include <regex>
#include <sys/stat.h>
#include <zip.h>

namespace SorrelOrganisation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SorrelCore::ArchiveCandidate;
using SorrelCore::ArchiveEntry;
using SorrelCore::OperationProgress;
using SorrelOrganisationTests::allocated;
using SorrelOrganisationTests::describeTree;
using SorrelOrganisationTests::readAll;
using SorrelOrganisationTests::setModified;
using SorrelOrganisationTests::TempHome;
using SorrelOrganisationTests::writeFile;
using SorrelTesting::WithoutPermissionOverride;

std::vector<std::string> names(const fs::path &folder)
{
    std::vector<std::string> result;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        result.push_back(it->path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
}

ArchiveCandidate candidateFor(const fs::path &path, std::int64_t size = 1234)
{
    return {.id = SorrelCore::Uuid::generate(),
            .path = path,
            .displayName = path.filename().string(),
            .sizeBytes = size,
            .lastModifiedAt = SorrelCore::now()};
}

// The error an archive or restore call throws, for comparison.
template <typename Call>
std::optional<ArchiveEngineError> errorOf(Call call)
{
    try {
        call();
    } catch (const ArchiveEngineError &error) {
        return error;
    }
    return std::nullopt;
}

// An item (file, link or folder with everything below it) with modification times to the
// microsecond.
std::string describeWithTimes(const fs::path &item)
{
    const auto stamp = [](const fs::path &path) {
        struct stat status;
        lstat(path.c_str(), &status);
        return " @" + std::to_string(status.st_mtim.tv_sec) + "." +
               std::to_string(status.st_mtim.tv_nsec / 1000) + "\n";
    };
    if (!fs::is_directory(fs::symlink_status(item)))
        return readAll(item) + stamp(item);
    // In name order: a folder's listing order is the file system's (tmpfs lists the newest
    // first), and a restore makes the entries anew.
    std::vector<std::string> lines;
    for (auto it = fs::recursive_directory_iterator(item); it != fs::recursive_directory_iterator();
         ++it)
        lines.push_back(it->path().lexically_relative(item).string() + stamp(it->path()));
    std::sort(lines.begin(), lines.end());
    std::string text = describeTree(item) + "." + stamp(item);
    for (const std::string &line : lines)
        text += line;
    return text;
}

TEST(ArchiveEngineTest, CandidatesAreTheOldVisibleChildrenOfEachRoot)
{
    TempHome home;
    const auto now = SorrelCore::now();
    writeFile(home / "Downloads" / "old.pdf", std::string(7000, 'o'));
    writeFile(home / "Downloads" / "recent.pdf", "r");
    writeFile(home / "Downloads" / ".old", "hidden");
    writeFile(home / "Downloads" / "Old Project" / "a.txt", std::string(5000, 'a'));
    writeFile(home / "Downloads" / "Old Project" / ".git" / "objects", std::string(90000, 'g'));
    writeFile(home / "Desktop" / "ancient.txt", "x");
    setModified(home / "Downloads" / "old.pdf", now - 30 * 24h - 1s);
    setModified(home / "Downloads" / "recent.pdf", now - 29 * 24h);
    setModified(home / "Downloads" / ".old", now - 5 * 365 * 24h);
    setModified(home / "Downloads" / "Old Project", now - 400 * 24h);
    setModified(home / "Desktop" / "ancient.txt", now - 2000 * 24h);

    const DefaultArchiveEngine engine;
    std::vector<OperationProgress> reports;
    const auto found =
        engine.candidates({home / "Downloads", home / "Missing", home / "Desktop"}, 30,
                          [&](const OperationProgress &p) { reports.push_back(p); });

    struct Row
    {
        std::string name;
        std::int64_t size;
        bool operator==(const Row &) const = default;
    };
    std::vector<Row> rows;
    for (const auto &candidate : found) {
        rows.push_back({candidate.displayName, candidate.sizeBytes});
        EXPECT_EQ(candidate.path.filename(), candidate.displayName);
        EXPECT_EQ(candidate.lastModifiedAt, SorrelPlatform::fileFacts(candidate.path)->modifiedAt);
    }
    EXPECT_EQ(rows, (std::vector<Row>{
                        {"Old Project", allocated(home / "Downloads" / "Old Project" / "a.txt")},
                        {"old.pdf", allocated(home / "Downloads" / "old.pdf")},
                        {"ancient.txt", allocated(home / "Desktop" / "ancient.txt")}}));
    std::vector<std::string> labels;
    for (const auto &report : reports) {
        EXPECT_EQ(report.totalUnits, 4);
        labels.push_back(report.currentItemLabel.value_or(""));
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Old Project", "old.pdf", "recent.pdf", "ancient.txt"}));
    EXPECT_EQ(reports.back().unitsCompleted, 4);

    // Zero days puts the cut-off at the present, a negative count in the future; counts
    // beyond what the clock can hold once overflowed into a random cut-off.
    const struct
    {
        int days;
        std::size_t found;
    } ages[] = {{0, 3},       {-1, 3},
                {120000, 0},  {std::numeric_limits<int>::max(), 0},
                {-120000, 3}, {std::numeric_limits<int>::min(), 3}};
    for (const auto &age : ages)
        EXPECT_EQ(engine.candidates({home / "Downloads"}, age.days).size(), age.found) << age.days;

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(engine.candidates({home / "Downloads"}, 30, {}, stopped.get_token()),
                 SorrelCore::ScanCancelledError);
}

TEST(ArchiveEngineTest, AFolderTooSlowToMeasureIsACandidateOfWhatWasCountedSoFar)
{
    // A measure that counts until its limit stops it, never as "Zero KB".
    TempHome home;
    writeFile(home / "Documents" / "Huge" / "x", "x");
    setModified(home / "Documents" / "Huge", SorrelCore::now() - 100 * 24h);
    const DefaultArchiveEngine engine(
        home / "Archive", DefaultArchiveEngine::defaultToolRunner,
        [](const fs::path &, std::stop_token stop) -> std::int64_t {
            return SorrelTesting::waitForStop(stop) ? 42 : -1;
        },
        0.1);
    const auto found = engine.candidates({home / "Documents"}, 90);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].sizeBytes, 42);
}

TEST(ArchiveEngineTest, ArchiveWritesAZipAndIndexThatRestoreUnpacks)
{
    TempHome home;
    const DefaultArchiveEngine engine;
    EXPECT_EQ(engine.archiveDirectory(),
              home / ".local" / "share" / "com.quillmere.Sorrel" / "Archive");
    EXPECT_TRUE(engine.entries().empty());
    EXPECT_FALSE(fs::exists(engine.archiveDirectory()));

    const fs::path project = home / "Documents" / "Clients" / "Projekt Ä";
    writeFile(project / "report.pdf", "%PDF-1.4 report");
    writeFile(project / ".settings", "hidden but archived");
    writeFile(project / "src" / "main.cpp", std::string(100000, 'c'));
    fs::create_symlink("src/main.cpp", project / "main link");
    setModified(project / "report.pdf", SorrelCore::now() - 400 * 24h);
    setModified(project / "src", SorrelCore::now() - 500 * 24h);
    const fs::path single = home / "Downloads" / "report.pdf";
    writeFile(single, "just one file");
    setModified(single, SorrelCore::now() - 100 * 24h);

    for (const fs::path &item : {project, single}) {
        const std::string before = describeWithTimes(item);
        const auto candidate = candidateFor(item, 98765);
        const auto started = SorrelCore::now();
        const ArchiveEntry entry = engine.archive(candidate);
        EXPECT_EQ(SorrelTesting::permissionBits(engine.archiveDirectory()), 0700u)
            << "the archive holds copies of the user's files: its owner's alone";
        EXPECT_EQ(entry.originalPath, item);
        EXPECT_EQ(entry.sizeBytes, 98765);
        EXPECT_GE(entry.archivedAt, started - 1ms);
        EXPECT_EQ(describeWithTimes(item), before) << "archiving touched the original";

        // <name>-<TAG>.zip beside <name>-<TAG>.json, with the same tag.
        const std::string name = item.filename().string();
        const std::string zipName = entry.archivePath.filename().string();
        EXPECT_EQ(entry.archivePath.parent_path(), engine.archiveDirectory());
        EXPECT_TRUE(std::regex_match(zipName, std::regex(".*-[0-9A-F]{8}\\.zip"))) << zipName;
        EXPECT_EQ(zipName.substr(0, name.size() + 1), name + "-");
        const fs::path index =
            engine.archiveDirectory() / (zipName.substr(0, zipName.size() - 4) + ".json");
        const auto json = nlohmann::json::parse(readAll(index));
        EXPECT_EQ(json.size(), 5u);
        EXPECT_EQ(json.at("id"), entry.id.toText());
        EXPECT_EQ(json.at("originalPath"), item.string());
        EXPECT_EQ(json.at("archivePath"), entry.archivePath.string());
        EXPECT_EQ(json.at("sizeBytes"), 98765);
        EXPECT_NEAR(json.at("archivedAt").get<double>(),
                    SorrelCore::toUnixSeconds(entry.archivedAt) - 978307200.0, 1e-3);

        const auto listed = engine.entries();
        EXPECT_NE(std::find(listed.begin(), listed.end(), entry), listed.end()) << name;

        // Restore after the original and its parent folder have gone.
        fs::remove_all(item.parent_path());
        engine.restore(entry);
        EXPECT_EQ(describeWithTimes(item), before) << name;
        EXPECT_EQ(names(item.parent_path()), (std::vector<std::string>{name})) << name;
        EXPECT_TRUE(fs::exists(entry.archivePath));
        EXPECT_EQ(errorOf([&] { engine.restore(entry); }),
                  ArchiveEngineError::destinationOccupied());

        fs::remove_all(item);
        fs::remove(entry.archivePath);
        EXPECT_EQ(errorOf([&] { engine.restore(entry); }), ArchiveEngineError::archiveMissing());
    }
}

TEST(ArchiveEngineTest, TheToolIsRunWithItsTwoCommandLines)
{
    TempHome home;
    const fs::path item = home / "Downloads" / "report.pdf";
    writeFile(item, "report");
    std::vector<std::vector<std::string>> calls;
    const DefaultArchiveEngine engine(
        home / "Archive", [&](const fs::path &program, const std::vector<std::string> &arguments) {
            std::vector<std::string> call{program.string()};
            call.insert(call.end(), arguments.begin(), arguments.end());
            calls.push_back(call);
            return DefaultArchiveEngine::defaultToolRunner(program, arguments);
        });
    const ArchiveEntry entry = engine.archive(candidateFor(item));
    fs::remove(item);
    engine.restore(entry);

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"/usr/bin/ditto", "-c", "-k", "--sequesterRsrc",
                                                  "--keepParent", item.string(),
                                                  entry.archivePath.string()}));
    // Unpacked into a fresh hidden folder beside the original, then moved into place.
    ASSERT_EQ(calls[1].size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls[1].begin(), calls[1].begin() + 4),
              (std::vector<std::string>{"/usr/bin/ditto", "-x", "-k", entry.archivePath.string()}));
    const fs::path staging = calls[1][4];
    EXPECT_EQ(staging.parent_path(), item.parent_path());
    EXPECT_TRUE(staging.filename().string().starts_with(".")) << staging;
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(readAll(item), "report");
}

TEST(ArchiveEngineTest, EntriesSkipWhatIsNotAnIndex)
{
    TempHome home;
    const fs::path archive = home / "Archive";
    const DefaultArchiveEngine engine(archive);
    writeFile(home / "a.txt", "a");
    const auto good = engine.archive(candidateFor(home / "a.txt"));

    const std::string id = SorrelCore::Uuid::generate().toText();
    const auto index = [&](const std::string &archivedAt) {
        return R"({"id":")" + id +
               R"(","originalPath":"/x","archivePath":"/x.zip","sizeBytes":1,)" +
               R"("archivedAt":)" + archivedAt + "}";
    };
    writeFile(archive / "notes.JSON", index("1.5"));
    writeFile(archive / "text-date.json", index("\"2024-01-01\""));
    writeFile(archive / "garbage.json", "{not json");
    writeFile(archive / "list.json", "[1,2]");
    writeFile(archive / "no-size.json",
              R"({"id":")" + id +
                  R"(","originalPath":"/x","archivePath":"/x.zip","archivedAt":1})");
    writeFile(
        archive / "bad-id.json",
        R"({"id":"nope","originalPath":"/x","archivePath":"/x.zip","sizeBytes":1,"archivedAt":1})");
    // A NUL inside a path was accepted.
    for (const char *key : {"originalPath", "archivePath"}) {
        nlohmann::json withNul{{"id", id},
                               {"originalPath", "/x"},
                               {"archivePath", "/x.zip"},
                               {"sizeBytes", 1},
                               {"archivedAt", 1}};
        withNul[key] = std::string("/x\0/y", 5);
        writeFile(archive / (std::string("nul-in-") + key + ".json"), withNul.dump());
    }
    fs::create_directories(archive / "folder.json");
    writeFile(archive / ".hidden.json", index("0"));

    const auto listed = engine.entries();
    ASSERT_EQ(listed.size(), 2u);
    // Listing order is name order: ".hidden.json" first.
    EXPECT_EQ(listed[0].id.toText(), id);
    EXPECT_EQ(listed[0].originalPath, "/x");
    EXPECT_EQ(listed[0].archivedAt, SorrelCore::fromUnixSeconds(978307200.0));
    EXPECT_EQ(listed[1], good);

    EXPECT_TRUE(DefaultArchiveEngine(home / "Nowhere").entries().empty());
}

TEST(ArchiveEngineTest, AFailingArchiveLeavesNothingBehind)
{
    TempHome home;
    writeFile(home / "Docs" / "a.txt", "a");
    writeFile(home / "Docs" / "locked.txt", "cannot be read");
    const fs::path archive = home / "Archive";

    const struct
    {
        const char *name;
        DefaultArchiveEngine::ToolRunner runner;
        std::optional<ArchiveEngineError> expected; // nullopt: a system error
    } cases[] = {
        {"unreadable file inside the folder",
         [](const fs::path &, const std::vector<std::string> &arguments) {
             SorrelPlatform::ZipOptions options{.openContent = [](const fs::path &path) {
                 if (path.filename() == "locked.txt") {
                     errno = EACCES;
                     return -1;
                 }
                 return SorrelPlatform::openZipContent(path);
             }};
             return SorrelPlatform::runZipTool(arguments, options);
         },
         std::nullopt},
        {"tool fails after writing part of the zip",
         [](const fs::path &, const std::vector<std::string> &arguments) {
             writeFile(arguments.back(), "PK partial");
             return SorrelPlatform::ProcessResult{
                 .status = 1, .output = "disk full", .started = true, .timedOut = false};
         },
         ArchiveEngineError::zipFailed("disk full")},
        {"tool succeeds without a zip",
         [](const fs::path &, const std::vector<std::string> &) {
             return SorrelPlatform::ProcessResult{
                 .status = 0, .output = "", .started = true, .timedOut = false};
         },
         ArchiveEngineError::zipFailed("")},
        {"output that is not UTF-8",
         [](const fs::path &, const std::vector<std::string> &) {
             return SorrelPlatform::ProcessResult{
                 .status = 3, .output = "bad \xff\xfe", .started = true, .timedOut = false};
         },
         ArchiveEngineError::zipFailed("")},
    };
    for (const auto &c : cases) {
        const DefaultArchiveEngine engine(archive, c.runner);
        const auto error = errorOf([&] { engine.archive(candidateFor(home / "Docs")); });
        ASSERT_TRUE(error.has_value()) << c.name;
        if (c.expected) {
            EXPECT_EQ(*error, *c.expected) << c.name;
        } else {
            EXPECT_EQ(error->errorCase(), ArchiveEngineError::Case::zipFailed) << c.name;
            EXPECT_NE(error->output().find("locked.txt"), std::string::npos) << error->output();
        }
        EXPECT_TRUE(names(archive).empty()) << c.name;
        EXPECT_TRUE(engine.entries().empty()) << c.name;
    }

    const DefaultArchiveEngine unstartable(archive,
                                           [](const fs::path &, const std::vector<std::string> &) {
                                               return SorrelPlatform::ProcessResult{};
                                           });
    EXPECT_THROW(unstartable.archive(candidateFor(home / "Docs")), std::system_error);
    EXPECT_TRUE(names(archive).empty());
}

// A zip made outside Sorrel, with an index that points at it.
ArchiveEntry hostileEntry(const fs::path &archive, const fs::path &original,
                          const std::vector<std::pair<std::string, std::string>> &files)
{
    fs::create_directories(archive);
    const fs::path zipPath = archive / "hostile.zip";
    fs::remove(zipPath);
    int error = 0;
    zip_t *zip = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto &[name, content] : files) {
        void *copy = std::malloc(content.size() + 1);
        std::memcpy(copy, content.data(), content.size());
        zip_file_add(zip, name.c_str(), zip_source_buffer(zip, copy, content.size(), 1),
                     ZIP_FL_ENC_RAW);
    }
    zip_close(zip);
    return {.id = SorrelCore::Uuid::generate(),
            .originalPath = original,
            .archivePath = zipPath,
            .sizeBytes = 1,
            .archivedAt = SorrelCore::now()};
}

TEST(ArchiveEngineTest, RestoreRefusesArchivesThatReachOutside)
{
    TempHome home;
    const fs::path archive = home / "Archive";
    const fs::path parent = home / "Documents";
    const fs::path original = parent / "item";
    writeFile(parent / "sibling.txt", "keep me");
    writeFile(archive / "random.zip", "these bytes are no zip file");

    const struct
    {
        const char *name;
        std::vector<std::pair<std::string, std::string>> files;
    } cases[] = {
        {"parent components", {{"item/a.txt", "a"}, {"item/../../escaped.txt", "x"}}},
        {"leading parent", {{"../escaped.txt", "x"}}},
        {"absolute", {{"item/a.txt", "a"}, {(home / "absolute.txt").string(), "x"}}},
        {"other name only", {{"something-else/a.txt", "a"}}},
    };
    const DefaultArchiveEngine engine(archive);
    for (const auto &c : cases) {
        const auto entry = hostileEntry(archive, original, c.files);
        const auto error = errorOf([&] { engine.restore(entry); });
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(error->errorCase(), ArchiveEngineError::Case::unzipFailed) << c.name;
        EXPECT_EQ(names(parent), (std::vector<std::string>{"sibling.txt"})) << c.name;
        EXPECT_EQ(readAll(parent / "sibling.txt"), "keep me") << c.name;
        EXPECT_FALSE(fs::exists(home / "escaped.txt")) << c.name;
        EXPECT_FALSE(fs::exists(home / "absolute.txt")) << c.name;
    }

    ArchiveEntry damaged = hostileEntry(archive, original, {});
    damaged.archivePath = archive / "random.zip";
    const auto error = errorOf([&] { engine.restore(damaged); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->errorCase(), ArchiveEngineError::Case::unzipFailed);
    EXPECT_FALSE(error->output().empty());
    EXPECT_EQ(names(parent), (std::vector<std::string>{"sibling.txt"}));
}

TEST(ArchiveEngineTest, SomethingAppearingAtTheOriginalPathDuringRestoreIsKept)
{
    TempHome home;
    writeFile(home / "Documents" / "item.txt", "archived content");
    const fs::path archive = home / "Archive";
    const auto entry =
        DefaultArchiveEngine(archive).archive(candidateFor(home / "Documents" / "item.txt"));
    fs::remove(home / "Documents" / "item.txt");

    const DefaultArchiveEngine racing(
        archive, [&](const fs::path &program, const std::vector<std::string> &arguments) {
            auto result = DefaultArchiveEngine::defaultToolRunner(program, arguments);
            writeFile(home / "Documents" / "item.txt", "written meanwhile");
            return result;
        });
    EXPECT_EQ(errorOf([&] { racing.restore(entry); }), ArchiveEngineError::destinationOccupied());
    EXPECT_EQ(readAll(home / "Documents" / "item.txt"), "written meanwhile");
    EXPECT_EQ(names(home / "Documents"), (std::vector<std::string>{"item.txt"}));
}

TEST(ArchiveEngineTest, ReadOnlyItemsAreRestoredWithTheirPermissions)
{
    // A folder without write permission could once not be moved out of the staging folder by
    // an ordinary user, so its restore always failed.
    TempHome home;
    const fs::path archive = home / "Archive";
    const struct
    {
        const char *name;
        bool isFolder;
        mode_t mode;
    } cases[] = {
        {"read-only folder", true, 0555},
        {"private read-only folder", true, 0500},
        {"writable folder", true, 0755},
        {"read-only file", false, 0444},
    };
    for (const auto &c : cases) {
        const fs::path item = home / "Documents" / c.name;
        if (c.isFolder)
            writeFile(item / "inside.txt", "kept");
        else
            writeFile(item, "kept");
        ASSERT_EQ(chmod(item.c_str(), c.mode), 0) << c.name;
        const std::string before = describeTree(item.parent_path());
        const ArchiveEntry entry = DefaultArchiveEngine(archive).archive(candidateFor(item));
        SorrelPlatform::removeTree(item);

        {
            const WithoutPermissionOverride restricted;
            if (!restricted.active())
                GTEST_SKIP() << "file permissions cannot be enforced here";
            EXPECT_NO_THROW(DefaultArchiveEngine(archive).restore(entry)) << c.name;
        }
        struct stat status;
        ASSERT_EQ(lstat(item.c_str(), &status), 0) << c.name;
        EXPECT_EQ(status.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(describeTree(item.parent_path()), before) << c.name;
        SorrelPlatform::removeTree(item);
    }
}

TEST(ArchiveEngineErrorTest, CasesTextsAndEquality)
{
    const struct
    {
        ArchiveEngineError error;
        const char *what;
    } cases[] = {
        {ArchiveEngineError::zipFailed("no space"), "zipFailed(\"no space\")"},
        {ArchiveEngineError::unzipFailed(""), "unzipFailed(\"\")"},
        {ArchiveEngineError::archiveMissing(), "archiveMissing"},
        {ArchiveEngineError::destinationOccupied(), "destinationOccupied"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.error.what(), c.what);
    EXPECT_EQ(ArchiveEngineError::zipFailed("a"), ArchiveEngineError::zipFailed("a"));
    EXPECT_NE(ArchiveEngineError::zipFailed("a"), ArchiveEngineError::zipFailed("b"));
    EXPECT_NE(ArchiveEngineError::zipFailed("a"), ArchiveEngineError::unzipFailed("a"));
}

TEST(ArchiveEngineTest, WhatAnArchiveEndedInTheMiddleLeftIsRemovedAtStart)
{
    // A process ended while zipping left the zip layer's temporary file, or a zip without its
    // index, in the archive folder for good.
    SorrelTesting::TempFolder temp;
    const auto archive = temp / "Archive";
    const struct
    {
        const char *name;
        bool removed;
    } files[] = {
        {"whole.txt-0A1B2C3D.zip", false},
        {"whole.txt-0A1B2C3D.json", false},
        {"no-index.txt-11111111.zip", true},
        {"zipping.txt-22222222.zip.aB3dE9", true},
        {"indexing.txt-33333333.json.Zx81Qp", true},
        {"an-index-alone-44444444.json", false},
        {"notes.zip.bak", false},
        {"short.zip.abc", false},
    };
    for (const auto &file : files)
        SorrelTesting::writeFile(archive / file.name, "bytes");
    std::filesystem::create_directory(archive / "folder.zip");
    const DefaultArchiveEngine engine(archive);

    std::vector<std::filesystem::path> expected;
    for (const auto &file : files) {
        if (file.removed)
            expected.push_back(archive / file.name);
    }
    auto removed = engine.removeUnfinishedArchives();
    std::sort(removed.begin(), removed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    for (const auto &file : files)
        EXPECT_EQ(std::filesystem::exists(archive / file.name), !file.removed) << file.name;
    EXPECT_TRUE(std::filesystem::is_directory(archive / "folder.zip"));
    EXPECT_TRUE(engine.removeUnfinishedArchives().empty());
}

TEST(ArchiveEngineTest, AStagingFolderLeftByARestoreIsRemovedAtStartOnlyWhenItIsTheOneRecorded)
{
    // A restore killed part-way left ".sorrel-restore-XXXXXX" folders in the user's folder, up to
    // 12 MB each, which nothing removed.
    SorrelTesting::TempFolder temp;
    const auto archive = temp / "Archive";
    const auto documents = temp / "Documents";
    enum class Staging { empty, filled, link, missing };
    const struct
    {
        const char *name;
        Staging staging;
        bool identity;    // the note holds the staging folder's identity
        bool otherFolder; // ... but that of another folder
        std::string path; // the staging path the note holds; empty: the one named as the note
        bool removed;
    } cases[] = {
        {"ended before the folder was made", Staging::missing, false, false, {}, false},
        {"ended before its identity was noted", Staging::empty, false, false, {}, true},
        {"ended while unpacking", Staging::filled, true, false, {}, true},
        {"a filled folder without its identity", Staging::filled, false, false, {}, false},
        {"the identity of another folder", Staging::filled, true, true, {}, false},
        {"a link where the folder was", Staging::link, false, false, {}, false},
        {"another name than the note's", Staging::empty, false, false, "/.sorrel-restore-ZZZZZZ",
         false},
        {"a path climbing with '..'", Staging::empty, false, false,
         "/../Documents/.sorrel-restore-", false},
    };
    int index = 0;
    for (const auto &c : cases) {
        const std::string tag = "TAG00" + std::to_string(index++);
        const auto staging = documents / (".sorrel-restore-" + tag);
        switch (c.staging) {
        case Staging::empty:
            fs::create_directories(staging);
            break;
        case Staging::filled:
            writeFile(staging / "project" / "notes.txt", "partial");
            break;
        case Staging::link:
            writeFile(temp / "elsewhere" / tag / "keep.txt", "keep");
            fs::create_directories(documents);
            fs::create_directory_symlink(temp / "elsewhere" / tag, staging);
            break;
        case Staging::missing:
            break;
        }
        std::string note = "sorrel-archive-restore 1\n";
        if (c.identity) {
            struct stat status;
            ASSERT_EQ(lstat((c.otherFolder ? documents : staging).c_str(), &status), 0) << c.name;
            note += "identity " + std::to_string(status.st_dev) + " " +
                    std::to_string(status.st_ino) + "\n";
        }
        note += "staging " +
                (c.path.empty() ? staging.native()
                                : documents.native() + c.path + (c.path.ends_with("-") ? tag : ""));
        writeFile(archive / ("restore-" + tag + ".pending"), note);
    }
    // A note that was still being written, and one that is no note of ours.
    writeFile(archive / "restore-TAGNXT.pending.next", "sorrel-archive-restore 1\nstaging /x");
    writeFile(archive / "restore-notes.txt", "kept");

    const DefaultArchiveEngine engine(archive);
    const auto removed = engine.removeUnfinishedArchives();
    index = 0;
    for (const auto &c : cases) {
        const std::string tag = "TAG00" + std::to_string(index++);
        const auto staging = documents / (".sorrel-restore-" + tag);
        const bool there = fs::exists(fs::symlink_status(staging));
        EXPECT_EQ(there, c.staging != Staging::missing && !c.removed) << c.name;
        EXPECT_EQ(std::count(removed.begin(), removed.end(), staging), c.removed ? 1 : 0) << c.name;
        // Every note goes, whether its folder went or was not the one recorded.
        EXPECT_FALSE(fs::exists(archive / ("restore-" + tag + ".pending"))) << c.name;
    }
    EXPECT_EQ(readAll(temp / "elsewhere" / "TAG005" / "keep.txt"), "keep");
    EXPECT_EQ(names(archive), std::vector<std::string>{"restore-notes.txt"});
    EXPECT_TRUE(engine.removeUnfinishedArchives().empty());
}

TEST(ArchiveEngineTest, ARestoreRecordsItsStagingFolderBeforeMakingIt)
{
    SorrelTesting::TempFolder temp;
    const auto archive = temp / "Archive";
    writeFile(temp / "Documents" / "report.txt", "report");
    // At each change the restore makes: the restore notes in the archive folder and the staging
    // folders beside the original place.
    std::vector<std::string> seen;
    const auto look = [&] {
        std::string line;
        for (const std::string &name : names(archive))
            if (name.starts_with("restore-"))
                line +=
                    "note" + std::string(name.ends_with(".next") ? " being written" : "") + "; ";
        for (const std::string &name : names(temp / "Documents"))
            if (name.starts_with(".sorrel-restore-"))
                line += "staging folder; ";
        if (seen.empty() || seen.back() != line)
            seen.push_back(line);
    };
    const DefaultArchiveEngine engine(archive, DefaultArchiveEngine::defaultToolRunner,
                                      DefaultArchiveEngine::archiveDirectorySize,
                                      DefaultArchiveEngine::defaultFolderTimeLimit, look);
    const ArchiveEntry entry = engine.archive(candidateFor(temp / "Documents" / "report.txt"));
    fs::remove(temp / "Documents" / "report.txt");

    engine.restore(entry);
    look();
    EXPECT_EQ(readAll(temp / "Documents" / "report.txt"), "report");
    // Never a staging folder without its note.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "note being written; ", "note; ",
                                              "note; staging folder; ",
                                              "note; note being written; staging folder; ",
                                              "note; staging folder; ", "note; ", ""}));
}

} // namespace
} // namespace SorrelOrganisation
