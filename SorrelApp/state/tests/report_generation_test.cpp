/*
 * Takes report generation through AppEnvironment from request to record: the data for a kind is
 * gathered, a generator renders it, the text is written to a file, and a record is stored and
 * listed. The generator is replaced by one that remembers its calls, and the clock by one that
 * moves on with each reading, so the operation, the run and the time can be checked. Other tests
 * take away the data, the database or the folder, or make the rendering throw, to see what is kept
 * at each step. The generate helper waits for the end, so the test of overlapping generations
 * starts them directly.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "SorrelApp/state/ReportFile.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "persistence/DatabaseError.h"
#include "platform/FileFacts.h"
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <mutex>
#include <regex>
#include <stdexcept>

namespace SorrelApp {
namespace {

namespace fs = std::filesystem;
using SorrelCore::ReportFormat;
using SorrelCore::ReportKind;
using SorrelPersistence::ReportRecord;
using StateTesting::Gate;
using StateTesting::StateTest;

// Renders "<operation> <format>" and remembers each call; `beforeRender` may hold or fail it.
struct RecordingReportGenerator final : SorrelCore::ReportGenerator
{
    struct Call
    {
        std::string operation;
        std::optional<SorrelCore::ScanRun> run; // the run handed over, where one is
    };

    // The text names the operation and the format, so a test can tell from the written file alone
    // which operation made it.
    std::string scanSummary(const SorrelCore::ScanRun &run, ReportFormat format) const override
    {
        return render("scanSummary", format, run);
    }
    std::string securityReport(const std::vector<SorrelCore::SecurityFinding> &,
                               ReportFormat format) const override
    {
        return render("securityReport", format, std::nullopt);
    }
    std::string malwareReport(const std::vector<SorrelCore::MalwareFinding> &,
                              ReportFormat format) const override
    {
        return render("malwareReport", format, std::nullopt);
    }
    std::string permissionAudit(const SorrelCore::PermissionAuditReport &,
                                ReportFormat format) const override
    {
        return render("permissionAudit", format, std::nullopt);
    }
    std::string scheduledMaintenance(const std::optional<SorrelCore::ScanRun> &run,
                                     const std::vector<SorrelCore::SecurityFinding> &,
                                     const std::vector<SorrelCore::MalwareFinding> &,
                                     ReportFormat format) const override
    {
        // The run is optional here and is recorded as it came, so a test can see that a report was
        // made without one.
        return render("scheduledMaintenance", format, run);
    }

    std::vector<Call> calls() const
    {
        // Gives out a copy made under the lock, so a test can look at the calls while another
        // thread is still rendering.
        std::lock_guard lock(mutex);
        return recorded;
    }

    // Runs on the rendering thread, after the call is recorded. The mutex does not guard it, so
    // set it while no generation is running.
    std::function<void()> beforeRender = [] {};

private:
    std::string render(const std::string &operation, ReportFormat format,
                       std::optional<SorrelCore::ScanRun> run) const
    {
        {
            // The lock covers the recording alone. If it were still held in beforeRender, a
            // generation waiting there would keep a second one from recording its call, and the
            // test of overlapping generations could never see both arrive.
            std::lock_guard lock(mutex);
            recorded.push_back({operation, std::move(run)});
        }
        beforeRender();
        return operation + " " + std::string(toText(format));
    }

    // Both members are mutable because the operations of the interface are const, yet each call
    // has to be recorded.
    mutable std::mutex mutex;
    mutable std::vector<Call> recorded;
};

class ReportGenerationTest : public StateTest
{
protected:
    std::unique_ptr<AppEnvironment> makeReporting(AppEnvironment::Dependencies deps)
    {
        deps.reportGenerator = generator;
        // Each reading is one second later than the one before, so times can be put in order
        // without any waiting. The clock uses the fixture's own field, so several environments
        // made in one test share the same running time.
        deps.clock = [this] { return clockTime += std::chrono::seconds(1); };
        return makeEnvironment(std::move(deps));
    }
    std::unique_ptr<AppEnvironment> makeReporting() { return makeReporting(dependencies()); }

    // Starts a generation and waits until its completion is called. An empty result stands for
    // missing data as well as for a failure; only lastReportFailureReason tells a failed write
    // apart from the rest.
    static std::optional<ReportRecord> generate(AppEnvironment &environment, ReportKind kind,
                                                ReportFormat format)
    {
        std::optional<ReportRecord> result;
        EXPECT_TRUE(runToEnd([&](auto done) {
            environment.generateReport(kind, format, [&result, done](auto record) {
                // The result has to be stored before done is called, because done ends the wait
                // and the value is returned after it.
                result = std::move(record);
                done();
            });
        }));
        return result;
    }

    static std::vector<fs::path> reportFiles()
    {
        return SorrelTesting::folderEntries(reportsDirectory());
    }

    std::shared_ptr<RecordingReportGenerator> generator =
        std::make_shared<RecordingReportGenerator>();
    SorrelCore::Timestamp clockTime = SorrelCore::fromUnixSeconds(1'780'000'000);
};

SorrelCore::MalwareFinding aMalwareFinding()
{
    SorrelCore::MalwareFinding finding;
    finding.id = SorrelCore::Uuid::generate();
    finding.title = "Adware";
    finding.location = "/tmp/x";
    return finding;
}

TEST_F(ReportGenerationTest, WritesNothingForAKindWithoutData)
{
    struct Case
    {
        const char *name;
        ReportKind kind;
        std::function<void(AppEnvironment &)> seed;
    };
    // Fills every source used here except the scan run, so the kinds that are made from a run must
    // come back empty for want of that run alone.
    const auto withEverything = [](AppEnvironment &environment) {
        environment.securityAudit().setResult({SorrelCore::SecurityFinding{}});
        environment.malwareScan().setResult({aMalwareFinding()});
        environment.permissionAudit().setResult(SorrelCore::PermissionAuditReport{});
    };
    const Case cases[] = {
        {"storage before any scan", ReportKind::storage, withEverything},
        {"cleanup before any scan", ReportKind::cleanup, withEverything},
        {"duplicate before any scan", ReportKind::duplicate, withEverything},
        {"photoCleanup before any scan", ReportKind::photoCleanup, withEverything},
        {"permissionAudit before any audit", ReportKind::permissionAudit,
         [](AppEnvironment &environment) {
             environment.securityAudit().setResult({SorrelCore::SecurityFinding{}});
         }},
        {"maintenance with nothing at all", ReportKind::scheduledMaintenance,
         [](AppEnvironment &) {}},
        {"appUpdate, whatever there is", ReportKind::appUpdate,
         [&](AppEnvironment &environment) {
             // Here the run is there as well, so it is the kind itself that yields nothing, not a
             // lack of data.
             withEverything(environment);
             environment.setLatestScanRun(SorrelCore::ScanRun{});
         }},
    };
    for (const Case &c : cases) {
        const auto environment = makeReporting();
        c.seed(*environment);
        const StateTesting::ChangeCounter changes(environment->reportGeneration());
        // Having no data is not a failure: the result is empty, but no reason is kept.
        EXPECT_EQ(generate(*environment, c.kind, ReportFormat::json), std::nullopt) << c.name;
        EXPECT_EQ(changes.count(LongOperationSignals::Part::busy), 2)
            << c.name << ": the flag went up and down";
        EXPECT_FALSE(environment->isGeneratingReport()) << c.name;
        EXPECT_EQ(environment->lastReportFailureReason(), std::nullopt) << c.name;
        EXPECT_TRUE(environment->reports().empty()) << c.name;
    }
    // The generator and the folder are shared by all the cases, so one check after the loop covers
    // them all: a kind without data ends before rendering and leaves no file.
    EXPECT_TRUE(generator->calls().empty());
    EXPECT_TRUE(reportFiles().empty());
}

TEST_F(ReportGenerationTest, WritesEachKindThroughItsGeneratorOperation)
{
    struct Case
    {
        ReportKind kind;
        ReportFormat format;
        bool afterSmartScan;
        const char *operation;
        const char *fileName; // pattern
    };
    // Some kinds share an operation: vulnerability uses securityReport, and storage and
    // photoCleanup use scanSummary, so there the kind shows only in the file name and the record.
    // The security and malware kinds are made here without any findings having been set, while
    // storage and photoCleanup need the Smart Scan first.
    const Case cases[] = {
        {ReportKind::security, ReportFormat::json, false, "securityReport",
         "security-[0-9A-F]{8}\\.json"},
        {ReportKind::vulnerability, ReportFormat::markdown, false, "securityReport",
         "vulnerability-[0-9A-F]{8}\\.markdown"},
        {ReportKind::malwareScan, ReportFormat::csv, false, "malwareReport",
         "malwareScan-[0-9A-F]{8}\\.csv"},
        {ReportKind::storage, ReportFormat::html, true, "scanSummary",
         "storage-[0-9A-F]{8}\\.html"},
        {ReportKind::photoCleanup, ReportFormat::pdf, true, "scanSummary",
         "photoCleanup-[0-9A-F]{8}\\.pdf"},
        {ReportKind::scheduledMaintenance, ReportFormat::json, true, "scheduledMaintenance",
         "scheduledMaintenance-[0-9A-F]{8}\\.json"},
    };
    for (const Case &c : cases) {
        const std::string name(toText(c.kind));
        const auto environment = makeReporting();
        if (c.afterSmartScan) {
            ASSERT_TRUE(runToEnd([&](auto done) { environment->runSmartScan(done); })) << name;
        }
        // With the stepping clock, a later reading is at least one second greater, so the strict
        // comparison below cannot fail on two equal times.
        const auto before = environment->now();
        const auto record = generate(*environment, c.kind, c.format);
        ASSERT_TRUE(record) << name;
        ASSERT_TRUE(record->filePath) << name;
        const fs::path file = *record->filePath;
        EXPECT_EQ(file.parent_path(), reportsDirectory()) << name;
        EXPECT_TRUE(std::regex_match(file.filename().string(), std::regex(c.fileName))) << file;
        EXPECT_EQ(SorrelPlatform::readSmallFile(file),
                  c.operation + std::string(" ") + std::string(toText(c.format)))
            << name;
        EXPECT_EQ(record->kind, c.kind) << name;
        EXPECT_EQ(record->format, c.format) << name;
        EXPECT_GT(record->generatedAt, before) << name << ": the time after the write";
        // After a Smart Scan the record must name that run; without one it must carry no run id at
        // all.
        EXPECT_EQ(record->scanRunID, environment->latestScanRun()
                                         ? std::optional(environment->latestScanRun()->id)
                                         : std::nullopt)
            << name;
        ASSERT_FALSE(environment->reports().empty()) << name;
        EXPECT_EQ(environment->reports().front(), *record) << name;
        ASSERT_FALSE(generator->calls().empty()) << name;
        EXPECT_EQ(generator->calls().back().operation, c.operation) << name;
        if (c.afterSmartScan) {
            EXPECT_EQ(generator->calls().back().run, environment->latestScanRun()) << name;
        }
    }
    // The cases write to the same Reports folder, so each must have added exactly one file.
    EXPECT_EQ(reportFiles().size(), std::size(cases));
}

TEST_F(ReportGenerationTest, WritesAMaintenanceReportFromFindingsAlone)
{
    const auto environment = makeReporting();
    // One finding is enough for a maintenance report, though no scan has run; with no data of any
    // sort the same kind gives nothing.
    environment->malwareScan().setResult({aMalwareFinding()});
    const auto record = generate(*environment, ReportKind::scheduledMaintenance, ReportFormat::csv);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->scanRunID, std::nullopt);
    ASSERT_EQ(generator->calls().size(), 1u);
    EXPECT_EQ(generator->calls()[0].operation, "scheduledMaintenance");
    EXPECT_EQ(generator->calls()[0].run, std::nullopt);

    // It is the setting of a result that makes this report possible, even if the result is a
    // default one with nothing filled in.
    environment->permissionAudit().setResult(SorrelCore::PermissionAuditReport{});
    EXPECT_TRUE(generate(*environment, ReportKind::permissionAudit, ReportFormat::json));
    EXPECT_EQ(generator->calls().back().operation, "permissionAudit");
}

TEST_F(ReportGenerationTest, KeepsTheRecordOfARunMissingFromTheHistory)
{
    // The run was never saved, so the record's run id would break the store's reference to
    // the history; the record is kept without it rather than lost behind a written file.
    const auto environment = makeReporting();
    environment->setLatestScanRun(SorrelCore::ScanRun{.id = SorrelCore::Uuid::generate()});
    const auto record = generate(*environment, ReportKind::storage, ReportFormat::json);
    ASSERT_TRUE(record);
    // The id is dropped from the returned record too, not just from the stored one, so the two
    // stay equal.
    EXPECT_EQ(record->scanRunID, std::nullopt);
    ASSERT_EQ(environment->reports().size(), 1u);
    EXPECT_EQ(environment->reports().front(), *record);
}

TEST_F(ReportGenerationTest, ListsTheFiftyNewestAndKeepsEveryFile)
{
    const auto environment = makeReporting();
    std::vector<ReportRecord> records;
    // One more than the list holds, so exactly one report, the first, has to drop out of it.
    for (int i = 0; i < 51; ++i) {
        const auto record = generate(*environment, ReportKind::security, ReportFormat::json);
        ASSERT_TRUE(record) << i;
        // Put in front, so the vector runs from newest to oldest like the list it is compared
        // with.
        records.insert(records.begin(), *record);
    }
    // The last entry is the oldest report. It leaves the list but its file stays, hence 50 records
    // and 51 files.
    records.pop_back();
    EXPECT_EQ(environment->reports(), records) << "the 50 newest, newest first";
    EXPECT_EQ(reportFiles().size(), 51u);
}

TEST_F(ReportGenerationTest, WritesTheFileWithoutADatabase)
{
    const auto environment = makeReporting(withUnopenableDatabase());
    // Makes sure that the store really fails; if it worked, the test would say nothing about a
    // missing database.
    ASSERT_THROW(environment->reportStore()->recent(1), SorrelPersistence::DatabaseError);
    const auto record = generate(*environment, ReportKind::security, ReportFormat::markdown);
    ASSERT_TRUE(record);
    // The file and the returned record do not depend on the store. Only the list does, and it
    // stays empty.
    EXPECT_TRUE(fs::exists(*record->filePath));
    EXPECT_TRUE(environment->reports().empty());
}

TEST_F(ReportGenerationTest, KeepsTheSystemsReasonWhenTheFileCannotBeWritten)
{
    const auto environment = makeReporting();
    SorrelTesting::writeFile(reportsDirectory(), "a file where the folder belongs");
    QSignalSpy reason(environment.get(), &AppEnvironment::lastReportFailureReasonChanged);

    EXPECT_EQ(generate(*environment, ReportKind::security, ReportFormat::json), std::nullopt);
    EXPECT_EQ(environment->lastReportFailureReason(), "Not a directory");
    EXPECT_FALSE(environment->isGeneratingReport());
    EXPECT_TRUE(environment->reports().empty());
    EXPECT_EQ(environment->reportStore()->recent(10).size(), 0u);

    // A rendering that fails is no write failure: the reason is cleared and stays absent.
    fs::remove(reportsDirectory());
    generator->beforeRender = [] { throw std::runtime_error("cannot render"); };
    EXPECT_EQ(generate(*environment, ReportKind::security, ReportFormat::json), std::nullopt);
    EXPECT_EQ(environment->lastReportFailureReason(), std::nullopt);
    // The first generation clears the reason at its start and sets it when the write fails; the
    // second clears it again and adds none. The first clearing counts although the reason was
    // already absent.
    EXPECT_EQ(reason.count(), 3) << "cleared, set, cleared";
    EXPECT_TRUE(reportFiles().empty());
}

TEST_F(ReportGenerationTest, StaysBusyUntilTheLastOfOverlappingGenerationsEnds)
{
    Gate first;
    Gate second;
    std::atomic<int> renders = 0;
    // The first render to arrive goes to the first gate and the next one to the second. Which kind
    // arrives first is not fixed, so the test counts the finished ones and does not look at their
    // order. The counter is atomic because the renders run on different threads.
    generator->beforeRender = [&] { (renders++ == 0 ? first : second).pass(); };
    const auto environment = makeReporting();

    std::vector<ReportKind> finished;
    for (const ReportKind kind : {ReportKind::security, ReportKind::malwareScan}) {
        environment->generateReport(kind, ReportFormat::json, [&finished, kind](auto record) {
            EXPECT_TRUE(record);
            finished.push_back(kind);
        });
    }
    // Both renders must be held at the same time before a gate opens. Otherwise one could end
    // before the other began, and nothing would overlap.
    ASSERT_TRUE(first.waitForArrivals());
    ASSERT_TRUE(second.waitForArrivals());

    second.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(environment->isGeneratingReport()) << "one generation still runs";

    first.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return finished.size() == 2; }));
    EXPECT_FALSE(environment->isGeneratingReport());
    EXPECT_EQ(environment->reports().size(), 2u);
}

} // namespace
} // namespace SorrelApp
