#include "core/ArchiveCandidate.h"
#include "core/ArchiveEngine.h"
#include "core/ArchiveEntry.h"
#include "core/Errors.h"
#include "core/FileOrganiserEngine.h"
#include "core/OrganisationMove.h"
#include "core/OrganisationPlan.h"
#include "core/OrganisationResult.h"
#include "core/OrganisationRuleKind.h"
#include "core/StorageBreakdownEntry.h"
#include "core/StorageMapEngine.h"
#include "testing/EnumTextChecks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace SorrelCore {
namespace {

TEST(OrganisationRuleKindTest, TextValuesRoundTripInDeclarationOrder)
{
    SorrelTesting::expectTextValues(allOrganisationRuleKinds,
                                    {"byFileType", "byDate", "byScreenshotDocumentArchive"},
                                    {"", "ByFileType", "bydate", "byFileType ", "other"});
}

TEST(OrganisationMoveTest, EqualityAndHashCoverEveryField)
{
    const OrganisationMove base{.id = Uuid::generate(),
                                .sourcePath = "/home/u/Downloads/photo.JPG",
                                .destinationPath = "/home/u/Downloads/Images/photo.JPG",
                                .reason = ".JPG \u2192 Images"};
    const auto with = [&](auto change) {
        auto copy = base;
        change(copy);
        return copy;
    };
    const struct
    {
        const char *name;
        OrganisationMove other;
    } cases[] = {
        {"other id", with([](OrganisationMove &m) { m.id = Uuid::generate(); })},
        // Same identity (id), other destination: still a different value.
        {"other destination", with([](OrganisationMove &m) {
             m.destinationPath = "/home/u/Downloads/Other/photo.JPG";
         })},
        {"other source", with([](OrganisationMove &m) { m.sourcePath = "/tmp/photo.JPG"; })},
        {"other reason", with([](OrganisationMove &m) { m.reason = "Modified in 2023"; })},
    };
    EXPECT_EQ(base, with([](OrganisationMove &) {}));
    EXPECT_EQ(std::hash<OrganisationMove>{}(base), std::hash<OrganisationMove>{}(base));
    for (const auto &c : cases) {
        EXPECT_NE(base, c.other) << c.name;
        EXPECT_NE(std::hash<OrganisationMove>{}(base), std::hash<OrganisationMove>{}(c.other))
            << c.name;
    }
}

TEST(OrganisationRecordsTest, EqualityOfRecordsDiffersInAnyField)
{
    const auto now = std::chrono::system_clock::now();
    const ArchiveCandidate candidate{.id = Uuid::generate(),
                                     .path = "/home/u/Documents/old",
                                     .displayName = "old",
                                     .sizeBytes = 4096,
                                     .lastModifiedAt = now};
    const ArchiveEntry entry{.id = Uuid::generate(),
                             .originalPath = "/home/u/Documents/old",
                             .archivePath = "/a/old-1F0C2A9B.zip",
                             .sizeBytes = 4096,
                             .archivedAt = now};
    const StorageBreakdownEntry child(Uuid::generate(), "/home/u/Movies", 10, true);

    auto candidate2 = candidate;
    candidate2.lastModifiedAt += std::chrono::seconds(1);
    auto entry2 = entry;
    entry2.archivePath = "/a/old-00000000.zip";
    auto child2 = child;
    child2.isDirectory = false;

    const struct
    {
        const char *name;
        bool equalToCopy;
        bool equalToChanged;
        bool hashesDiffer;
    } cases[] = {
        {"ArchiveCandidate", candidate == ArchiveCandidate(candidate), candidate == candidate2,
         std::hash<ArchiveCandidate>{}(candidate) != std::hash<ArchiveCandidate>{}(candidate2)},
        {"ArchiveEntry", entry == ArchiveEntry(entry), entry == entry2,
         std::hash<ArchiveEntry>{}(entry) != std::hash<ArchiveEntry>{}(entry2)},
        {"StorageBreakdownEntry", child == StorageBreakdownEntry(child), child == child2,
         std::hash<StorageBreakdownEntry>{}(child) != std::hash<StorageBreakdownEntry>{}(child2)},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.equalToCopy) << c.name;
        EXPECT_FALSE(c.equalToChanged) << c.name;
        EXPECT_TRUE(c.hashesDiffer) << c.name;
    }
}

TEST(StorageBreakdownEntryTest, NameAndPathReadTheSameWhicheverWayTheEntryIsMade)
{
    const Uuid id = Uuid::generate();
    const struct
    {
        const char *name;
        std::filesystem::path folder;
        std::string child;
        std::string expectedPath;
    } cases[] = {
        {"a folder", "/home/u", "Movies", "/home/u/Movies"},
        {"a folder ending with its separator", "/home/u/", "Movies", "/home/u/Movies"},
        {"the root", "/", "home", "/home"},
        {"a name that is not UTF-8", "/d", "caf\xe9 \xe2\x98\x95", "/d/caf\xe9 \xe2\x98\x95"},
        {"a name with a dot and spaces", "/d e", ". x .txt", "/d e/. x .txt"},
    };
    for (const auto &c : cases) {
        StorageBreakdownEntry::Batch batch(c.folder);
        const StorageBreakdownEntry before = batch.make(id, "first", 1, true);
        const StorageBreakdownEntry made = batch.make(id, c.child, 7, false);
        const StorageBreakdownEntry fromPath(id, c.expectedPath, 7, false);
        EXPECT_EQ(before.name(), "first") << c.name;
        for (const StorageBreakdownEntry *entry : {&made, &fromPath}) {
            EXPECT_EQ(entry->name(), c.child) << c.name;
            EXPECT_EQ(entry->path().native(), c.expectedPath) << c.name;
            EXPECT_EQ(entry->sizeBytes, 7) << c.name;
            EXPECT_FALSE(entry->isDirectory) << c.name;
        }
        EXPECT_EQ(made, fromPath) << c.name;
        EXPECT_EQ(std::hash<StorageBreakdownEntry>{}(made),
                  std::hash<StorageBreakdownEntry>{}(fromPath))
            << c.name;
        EXPECT_NE(made, before) << c.name;
    }

    // A copy outlives the batch and its original; what is moved from reads as empty.
    StorageBreakdownEntry moved(id, "/home/u/Movies", 10, true);
    const StorageBreakdownEntry copy = moved;
    const StorageBreakdownEntry taken = std::move(moved);
    EXPECT_EQ(copy, taken);
    EXPECT_EQ(copy.path(), "/home/u/Movies");
    EXPECT_TRUE(moved.name().empty());
    EXPECT_TRUE(moved.path().empty());
    EXPECT_EQ(StorageBreakdownEntry().name(), "");
    EXPECT_EQ(StorageBreakdownEntry().path(), "");
}

TEST(OrganisationRecordsTest, PlanAndResultHoldTheirMovesInOrder)
{
    const OrganisationMove first{Uuid::generate(), "/d/a.png", "/d/Images/a.png",
                                 ".png \u2192 Images"};
    const OrganisationMove second{Uuid::generate(), "/d/b", "/d/Other/b",
                                  "No extension \u2192 Other"};
    const OrganisationPlan plan{"/d", OrganisationRuleKind::byFileType, {first, second}};
    EXPECT_EQ(plan.moves, (std::vector<OrganisationMove>{first, second}));
    EXPECT_NE(plan, (OrganisationPlan{"/d", OrganisationRuleKind::byFileType, {second, first}}));

    const OrganisationResult result{{first},
                                    {{second, "Something already exists at the destination."}}};
    EXPECT_EQ(result, (OrganisationResult{
                          {first}, {{second, "Something already exists at the destination."}}}));
    EXPECT_NE(result, (OrganisationResult{{first}, {}}));
}

// Contract stubs that record whether they were given a progress callback.
struct RecordingOrganiser final : FileOrganiserEngine
{
    mutable bool hadCallback = true;
    using FileOrganiserEngine::plan;
    OrganisationPlan plan(const std::filesystem::path &folder, OrganisationRuleKind rule,
                          const OperationProgressCallback &progress, std::stop_token) const override
    {
        hadCallback = static_cast<bool>(progress);
        return {folder, rule, {}};
    }
    OrganisationResult apply(const OrganisationPlan &, std::stop_token) const override
    {
        return {};
    }
    OrganisationResult undo(const OrganisationResult &, std::stop_token) const override
    {
        return {};
    }
};

struct RecordingArchive final : ArchiveEngine
{
    mutable bool hadCallback = true;
    using ArchiveEngine::candidates;
    std::vector<ArchiveCandidate> candidates(const std::vector<std::filesystem::path> &, int,
                                             const OperationProgressCallback &progress,
                                             std::stop_token) const override
    {
        hadCallback = static_cast<bool>(progress);
        throw ScanCancelledError();
    }
    ArchiveEntry archive(const ArchiveCandidate &) const override { return {}; }
    std::vector<ArchiveEntry> entries() const override { return {}; }
    void restore(const ArchiveEntry &) const override {}
};

struct RecordingStorageMap final : StorageMapEngine
{
    mutable bool hadCallback = true;
    using StorageMapEngine::breakdown;
    std::vector<StorageBreakdownEntry> breakdown(const std::filesystem::path &folder,
                                                 const OperationProgressCallback &progress,
                                                 std::stop_token) const override
    {
        hadCallback = static_cast<bool>(progress);
        return {{Uuid(), folder / "x", 1, false}};
    }
};

TEST(OrganisationContractsTest, ProgressFreeFormsPassNoCallbackAndKeepTheOutcome)
{
    const RecordingOrganiser organiser;
    const FileOrganiserEngine &organiserContract = organiser;
    EXPECT_EQ(organiserContract.plan("/d", OrganisationRuleKind::byDate),
              (OrganisationPlan{"/d", OrganisationRuleKind::byDate, {}}));
    EXPECT_FALSE(organiser.hadCallback);

    const RecordingArchive archive;
    const ArchiveEngine &archiveContract = archive;
    EXPECT_THROW(archiveContract.candidates({"/d"}, 90), ScanCancelledError);
    EXPECT_FALSE(archive.hadCallback);

    const RecordingStorageMap storageMap;
    const StorageMapEngine &storageContract = storageMap;
    EXPECT_EQ(storageContract.breakdown("/d").at(0).path(), "/d/x");
    EXPECT_FALSE(storageMap.hadCallback);
}

} // namespace
} // namespace SorrelCore
