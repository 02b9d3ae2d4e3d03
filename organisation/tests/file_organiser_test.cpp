/*
 * Runs the organiser engine on real files in a TempHome and compares the plan, the results and the
 * resulting tree with expected values. Data flows one way: plan reads a folder and lists moves,
 * apply carries them out and splits them into moved and failed, and undo takes that result and
 * reverses its moves. Plans are taken from the engine or built by hand when a test needs a move
 * that planning would not give. Two tests pass their own move step to the engine, to inject an
 * error or change the tree in the middle of apply. The year used by the date rule depends on the
 * process-wide TZ setting, so tests that check it pin the zone first.
 */
#include "organisation/DefaultFileOrganiserEngine.h"

#include "core/Errors.h"
#include "organisation/tests/support/TreeHelpers.h"
#include "platform/FileMove.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <sys/xattr.h>

namespace SorrelOrganisation {
namespace {

namespace fs = std::filesystem;
using SorrelCore::OperationProgress;
using SorrelCore::OrganisationMove;
using SorrelCore::OrganisationResult;
using SorrelCore::OrganisationRuleKind;
using SorrelOrganisationTests::describeTree;
using SorrelOrganisationTests::readAll;
using SorrelOrganisationTests::setModified;
using SorrelOrganisationTests::TempHome;
using SorrelOrganisationTests::writeFile;

// Compared word for word with the reason in a failed move, so the engine's wording and this
// constant have to change together.
const std::string occupied = "Something already exists at the destination.";
// The extended attribute that makes a picture count as a screenshot. Linux accepts attributes set
// by ordinary users only under the "user." prefix.
const std::string marker = "user.com.apple.metadata:kMDItemIsScreenCapture";

// Sets the time zone for the life of the object.
class ScopedTimeZone final
{
public:
    explicit ScopedTimeZone(const char *zone)
    {
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid once the variable changes.
        if (const char *old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // An unset TZ and an empty one mean different things, so a variable that was absent is
        // removed again rather than set to "".
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, possibly after another scope had set its own.
    // Nested scopes have to end in reverse order, which block scope gives.
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    std::optional<std::string> m_old;
};

// A move without its id and absolute paths. Ids are generated and the home differs between tests,
// so only these three fields can be written out as literals.
struct PlannedMove
{
    std::string source;      // relative to the folder
    std::string destination; // relative to the folder
    std::string reason;
    friend bool operator==(const PlannedMove &, const PlannedMove &) = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print readable moves when
// a comparison fails.
std::ostream &operator<<(std::ostream &stream, const PlannedMove &move)
{
    return stream << move.source << " => " << move.destination << " (" << move.reason << ")";
}

// Keeps the order of the moves, so comparing the result also checks the order of the plan.
// lexically_relative works on the text alone: paths that do not exist yet are fine and links are
// not resolved.
std::vector<PlannedMove> relative(const std::vector<OrganisationMove> &moves,
                                  const fs::path &folder)
{
    std::vector<PlannedMove> result;
    for (const auto &move : moves)
        result.push_back({move.sourcePath.lexically_relative(folder).string(),
                          move.destinationPath.lexically_relative(folder).string(), move.reason});
    return result;
}

// Builds the instant from midnight UTC of the date plus the time of day, independent of TZ. For
// example utc(2023, 12, 31, 23, 30) is half an hour before 2024 in UTC, but already 08:30 on 1
// January in Tokyo.
std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, int hour,
                                          int minute)
{
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / month / day} + hours{hour} + minutes{minute};
}

TEST(FileOrganiserTest, EachRulePlansItsMovesWithItsReasons)
{
    TempHome home;
    const fs::path downloads = home / "Downloads";
    // Nine visible files and one hidden one. With the folder and the link added below there are
    // eleven visible children, of which ten can be moved.
    for (const char *name : {"photo.JPG", "notes", "setup.dmg", "archive.tar.gz", "shot.png",
                             "plain.png", "paper.md", "song.FLAC", "clip.mkv", ".DS_Store"})
        writeFile(downloads / name, name);
    fs::create_directories(downloads / "Projects");
    // The target is relative to the link's own folder. Its extension differs from the target's on
    // purpose: the expected .gif reason shows that the link's own name decides, not photo.JPG.
    fs::create_symlink("photo.JPG", downloads / "link.gif");
    // Not every file system takes user attributes, so the outcome is kept and decides below
    // whether the screenshot case can run.
    const bool hasAttributes =
        setxattr((downloads / "shot.png").c_str(), marker.c_str(), "1", 1, 0) == 0;
    // Comes after the writes, since writing a file sets its modification time to now.
    for (const auto &entry : fs::directory_iterator(downloads))
        setModified(entry.path(), utc(2023, 12, 31, 23, 30));

    // At 23:30 on 31 December a zone only half an hour east of UTC would already give 2024, and
    // the by date rows would not match.
    const ScopedTimeZone zone("UTC");
    const std::string arrow = " \u2192 ";
    // Rows are sorted by name and compared in that order. Files without a row must get no move: in
    // the last case plain.png is left out while shot.png, alike but for the attribute, is a
    // screenshot.
    const struct
    {
        const char *name;
        OrganisationRuleKind rule;
        std::vector<PlannedMove> expected;
    } cases[] = {
        {"by file type",
         OrganisationRuleKind::byFileType,
         {{"archive.tar.gz", "Archives/archive.tar.gz", ".gz" + arrow + "Archives"},
          {"clip.mkv", "Videos/clip.mkv", ".mkv" + arrow + "Videos"},
          {"link.gif", "Images/link.gif", ".gif" + arrow + "Images"},
          {"notes", "Other/notes", "No extension" + arrow + "Other"},
          {"paper.md", "Documents/paper.md", ".md" + arrow + "Documents"},
          {"photo.JPG", "Images/photo.JPG", ".JPG" + arrow + "Images"},
          {"plain.png", "Images/plain.png", ".png" + arrow + "Images"},
          {"setup.dmg", "Archives/setup.dmg", ".dmg" + arrow + "Archives"},
          {"shot.png", "Images/shot.png", ".png" + arrow + "Images"},
          {"song.FLAC", "Audio/song.FLAC", ".FLAC" + arrow + "Audio"}}},
        {"by date",
         OrganisationRuleKind::byDate,
         {{"archive.tar.gz", "2023/archive.tar.gz", "Modified in 2023"},
          {"clip.mkv", "2023/clip.mkv", "Modified in 2023"},
          {"link.gif", "2023/link.gif", "Modified in 2023"},
          {"notes", "2023/notes", "Modified in 2023"},
          {"paper.md", "2023/paper.md", "Modified in 2023"},
          {"photo.JPG", "2023/photo.JPG", "Modified in 2023"},
          {"plain.png", "2023/plain.png", "Modified in 2023"},
          {"setup.dmg", "2023/setup.dmg", "Modified in 2023"},
          {"shot.png", "2023/shot.png", "Modified in 2023"},
          {"song.FLAC", "2023/song.FLAC", "Modified in 2023"}}},
        {"screenshots, documents and archives",
         OrganisationRuleKind::byScreenshotDocumentArchive,
         {{"archive.tar.gz", "Archives/archive.tar.gz", "Archive" + arrow + "Archives"},
          {"paper.md", "Documents/paper.md", "Document" + arrow + "Documents"},
          {"setup.dmg", "Archives/setup.dmg", "Archive" + arrow + "Archives"},
          {"shot.png", "Screenshots/shot.png", "Screenshot" + arrow + "Screenshots"}}},
    };
    const DefaultFileOrganiserEngine engine;
    const std::string before = describeTree(downloads);
    for (const auto &c : cases) {
        if (c.rule == OrganisationRuleKind::byScreenshotDocumentArchive && !hasAttributes) {
            // Reports a failure without leaving the test, so a file system lacking attributes
            // shows up instead of passing silently, and the other rules are still checked.
            ADD_FAILURE() << "no user extended attributes here; " << c.name << " not checked";
            continue;
        }
        std::vector<OperationProgress> reports;
        const auto plan = engine.plan(downloads, c.rule,
                                      [&](const OperationProgress &p) { reports.push_back(p); });
        EXPECT_EQ(plan.location, downloads) << c.name;
        EXPECT_EQ(plan.ruleKind, c.rule) << c.name;
        EXPECT_EQ(relative(plan.moves, downloads), c.expected) << c.name;
        // Every visible child counts, the folder Projects too; .DS_Store does not.
        ASSERT_EQ(reports.size(), 11u) << c.name;
        // back() needs a non-empty list, which the ASSERT above ensures by ending the test on a
        // wrong count.
        EXPECT_EQ(reports.back(),
                  (OperationProgress{
                      .unitsCompleted = 11, .totalUnits = 11, .currentItemLabel = "song.FLAC"}))
            << c.name;
        // The snapshot was taken before the first case, so each rule is checked for leaving the
        // tree untouched.
        EXPECT_EQ(describeTree(downloads), before) << c.name << ": planning moved something";
    }
}

TEST(FileOrganiserTest, TheYearFollowsTheLocalTimeZone)
{
    TempHome home;
    writeFile(home / "d" / "late.txt", "x");
    setModified(home / "d" / "late.txt", utc(2023, 12, 31, 23, 30));
    const struct
    {
        const char *zone;
        const char *year;
    } cases[] = {{"UTC", "2023"}, {"Asia/Tokyo", "2024"}, {"America/New_York", "2023"}};
    const DefaultFileOrganiserEngine engine;
    // One engine serves all three zones, so a year or zone remembered from an earlier call would
    // fail here. The same instant is 23:30 in UTC, 08:30 the next day in Tokyo and 18:30 in New
    // York, so only Tokyo gives 2024.
    for (const auto &c : cases) {
        const ScopedTimeZone zone(c.zone);
        EXPECT_EQ(
            engine.organiserDestination(home / "d" / "late.txt", OrganisationRuleKind::byDate),
            (OrganiserDestination{c.year, std::string("Modified in ") + c.year}))
            << c.zone;
    }
}

TEST(FileOrganiserTest, ApplyKeepsWhatIsThereAndUndoGivesTheTreeBack)
{
    TempHome home;
    const fs::path folder = home / "Downloads";
    writeFile(folder / "photo.JPG", "new photo");
    writeFile(folder / "setup.dmg", "disk image");
    writeFile(folder / "notes", "text");
    // Occupies the place photo.JPG will be sent to. Planning still lists that move, which is why
    // three are expected, and the clash only surfaces in apply.
    writeFile(folder / "Images" / "photo.JPG", "older photo");
    const std::string original = describeTree(folder);

    const DefaultFileOrganiserEngine engine;
    const auto plan = engine.plan(folder, OrganisationRuleKind::byFileType);
    ASSERT_EQ(plan.moves.size(), 3u);
    const auto applied = engine.apply(plan);
    // ASSERT rather than EXPECT, because the next lines index element 0.
    ASSERT_EQ(applied.failed.size(), 1u);
    EXPECT_EQ(applied.failed[0].move.sourcePath, folder / "photo.JPG");
    EXPECT_EQ(applied.failed[0].reason, occupied);
    EXPECT_EQ(
        relative(applied.moved, folder),
        (std::vector<PlannedMove>{{"notes", "Other/notes", "No extension \u2192 Other"},
                                  {"setup.dmg", "Archives/setup.dmg", ".dmg \u2192 Archives"}}));
    EXPECT_EQ(readAll(folder / "Images" / "photo.JPG"), "older photo");
    EXPECT_EQ(readAll(folder / "Archives" / "setup.dmg"), "disk image");

    // Applying the same plan again: every source is gone or every destination taken.
    const auto again = engine.apply(plan);
    EXPECT_TRUE(again.moved.empty());
    EXPECT_EQ(again.failed.size(), 3u);

    // Undo gets the first result, not the second, whose moved list is empty.
    const auto undone = engine.undo(applied);
    EXPECT_TRUE(undone.failed.empty());
    ASSERT_EQ(undone.moved.size(), 2u);
    // Undone moves come back in the order of the applied ones, so index i pairs the two. Source
    // and destination are swapped, the reason gains a prefix and the id is a new one.
    for (std::size_t i = 0; i < undone.moved.size(); ++i) {
        EXPECT_EQ(undone.moved[i].sourcePath, applied.moved[i].destinationPath) << i;
        EXPECT_EQ(undone.moved[i].destinationPath, applied.moved[i].sourcePath) << i;
        EXPECT_EQ(undone.moved[i].reason, "Undo: " + applied.moved[i].reason) << i;
        EXPECT_NE(undone.moved[i].id, applied.moved[i].id) << i;
    }
    // The folders apply made stay, empty.
    EXPECT_EQ(describeTree(folder), "Archives/\nImages/\nImages/photo.JPG: older photo\nOther/\n"
                                    "notes: text\nphoto.JPG: new photo\nsetup.dmg: disk image\n");
    // The first snapshot cannot equal the tree now, as Archives/ and Other/ have been added, so
    // only the line of the file that stayed put is looked up.
    EXPECT_NE(original.find("photo.JPG: new photo"), std::string::npos);
}

TEST(FileOrganiserTest, EveryRuleAppliedAndUndoneGivesTheOriginalFilesBack)
{
    const ScopedTimeZone zone("UTC");
    const struct
    {
        const char *name;
        OrganisationRuleKind rule;
        const char *taken; // a destination that already holds a file of that name
    } cases[] = {
        {"by file type", OrganisationRuleKind::byFileType, "Documents/paper.pdf"},
        {"by date", OrganisationRuleKind::byDate, "2023/paper.pdf"},
        {"screenshots, documents and archives", OrganisationRuleKind::byScreenshotDocumentArchive,
         "Documents/paper.pdf"},
    };
    for (const auto &c : cases) {
        TempHome home;
        const fs::path folder = home / "Downloads";
        for (const char *name : {"paper.pdf", "photo.png", "setup.dmg", "notes", "Ünïcode.txt"})
            writeFile(folder / name, std::string("content of ") + name);
        // Only direct children are planned: this folder and the file in it have to come through
        // each rule unchanged.
        writeFile(folder / "Projects" / "keep.md", "left alone");
        writeFile(folder / c.taken, "was here first");
        // Folders get the date as well as files. It has to follow the last write, and it makes
        // paper.pdf belong to 2023, where the by date case has its occupied place.
        for (const auto &entry : fs::recursive_directory_iterator(folder))
            setModified(entry.path(), utc(2023, 6, 1, 12, 0));
        const std::string original = describeTree(folder);

        const DefaultFileOrganiserEngine engine;
        const auto plan = engine.plan(folder, c.rule);
        const auto applied = engine.apply(plan);
        ASSERT_EQ(applied.failed.size(), 1u) << c.name;
        EXPECT_EQ(applied.failed[0].reason, occupied) << c.name;
        // The rules plan different numbers of moves, so the count is tied to the plan: everything
        // but the blocked paper.pdf must have moved.
        EXPECT_EQ(applied.moved.size() + 1, plan.moves.size()) << c.name;
        EXPECT_EQ(readAll(folder / c.taken), "was here first") << c.name;

        const auto undone = engine.undo(applied);
        EXPECT_TRUE(undone.failed.empty()) << c.name;
        EXPECT_EQ(undone.moved.size(), applied.moved.size()) << c.name;
        // Back as before, apart from the folders apply made, which stay behind empty.
        std::string withoutEmptyFolders;
        std::istringstream lines(describeTree(folder));
        for (std::string line; std::getline(lines, line);) {
            // Folder lines end in a slash, file lines in their content. The slash is tested first
            // because is_empty throws on a path that does not exist, such as "notes: content of
            // notes". No original folder is dropped, since each one holds a file.
            const bool emptyFolder = line.ends_with("/") && fs::is_empty(folder / line);
            if (!emptyFolder)
                withoutEmptyFolders += line + "\n";
        }
        EXPECT_EQ(withoutEmptyFolders, original) << c.name;
    }
}

TEST(FileOrganiserTest, UndoOntoAnOccupiedPlaceFailsAndEmptyUndoDoesNothing)
{
    TempHome home;
    const fs::path folder = home / "d";
    writeFile(folder / "a.pdf", "first");
    writeFile(folder / "b.zip", "second");
    const DefaultFileOrganiserEngine engine;
    const auto applied = engine.apply(engine.plan(folder, OrganisationRuleKind::byFileType));
    ASSERT_EQ(applied.moved.size(), 2u);
    // Takes the place a.pdf left, after apply and before undo, so its way back is blocked while
    // that of b.zip is free.
    writeFile(folder / "a.pdf", "newcomer");

    const auto undone = engine.undo(applied);
    ASSERT_EQ(undone.failed.size(), 1u);
    EXPECT_EQ(undone.failed[0].reason, occupied);
    EXPECT_EQ(undone.failed[0].move.reason, "Undo: .pdf \u2192 Documents");
    EXPECT_EQ(readAll(folder / "a.pdf"), "newcomer");
    EXPECT_EQ(readAll(folder / "Documents" / "a.pdf"), "first");
    // The blocked first move did not keep the second from being undone.
    EXPECT_EQ(readAll(folder / "b.zip"), "second");

    const OrganisationResult onlyFailures{.moved = {}, .failed = applied.failed};
    // With no moves to reverse, the result equals a default one, with nothing moved and nothing
    // failed.
    EXPECT_EQ(engine.undo(onlyFailures), OrganisationResult{});
}

TEST(FileOrganiserTest, MoveFailuresBecomeReasonsAndTheBatchGoesOn)
{
    // An existing destination gets the organiser's own sentence, while other errors are passed on
    // in the platform's description.
    const struct
    {
        const char *name;
        std::error_code error; // what the move step answers for b.txt
        std::string reason;
    } cases[] = {
        {"taken meanwhile", std::make_error_code(std::errc::file_exists), occupied},
        {"another volume", std::make_error_code(std::errc::cross_device_link),
         SorrelPlatform::describeError(std::make_error_code(std::errc::cross_device_link))},
        {"source gone", std::make_error_code(std::errc::no_such_file_or_directory),
         SorrelPlatform::describeError(std::make_error_code(std::errc::no_such_file_or_directory))},
    };
    for (const auto &c : cases) {
        TempHome home;
        const fs::path folder = home / "d";
        // Blocked is a plain file, so the folder that c.txt needs cannot be created under that
        // name.
        for (const char *name : {"a.txt", "b.txt", "c.txt", "Blocked"})
            writeFile(folder / name, name);
        // Answers for b.txt without touching the disk and hands the rest to the real move. Both
        // returns must have the same type, as the lambda's return type is deduced from them.
        const DefaultFileOrganiserEngine engine(
            [&](const SorrelPlatform::EntryAt &source, const SorrelPlatform::EntryAt &destination) {
                if (source.name == "b.txt")
                    return c.error;
                return DefaultFileOrganiserEngine::defaultMove(source, destination);
            });
        const auto move = [&](const char *from, const char *to) {
            return OrganisationMove{SorrelCore::Uuid::generate(), folder / from, folder / to, to};
        };
        // Built by hand because planning lists what is in the folder and would not include
        // missing.txt. The order matters: a move that succeeds comes first and the failures
        // follow.
        const SorrelCore::OrganisationPlan plan{
            folder,
            OrganisationRuleKind::byFileType,
            {move("a.txt", "Documents/a.txt"), move("b.txt", "Documents/b.txt"),
             move("c.txt", "Blocked/c.txt"), move("missing.txt", "Documents/missing.txt")}};
        const auto result = engine.apply(plan);
        EXPECT_EQ(result.moved, (std::vector<OrganisationMove>{plan.moves[0]})) << c.name;
        ASSERT_EQ(result.failed.size(), 3u) << c.name;
        // Failures keep the plan's order: 0 is b.txt, 1 is c.txt, 2 is missing.txt. The last two
        // show that apply went on after the injected error.
        EXPECT_EQ(result.failed[0].move, plan.moves[1]) << c.name;
        EXPECT_EQ(result.failed[0].reason, c.reason) << c.name;
        // A file where the folder should be, and a source that has gone: the platform's words.
        EXPECT_NE(result.failed[1].reason, occupied) << c.name;
        EXPECT_FALSE(result.failed[1].reason.empty()) << c.name;
        EXPECT_EQ(result.failed[2].reason, SorrelPlatform::describeError(std::make_error_code(
                                               std::errc::no_such_file_or_directory)))
            << c.name;
        EXPECT_EQ(readAll(folder / "Blocked"), "Blocked") << c.name;
        EXPECT_EQ(readAll(folder / "c.txt"), "c.txt") << c.name;
    }
}

TEST(FileOrganiserTest, ADestinationFolderThatIsALinkNeverTakesAFileOutside)
{
    // A destination folder replaced by a link sent a file outside the organised folder.
    const auto swapDocuments = [](const fs::path &folder, const fs::path &outside) {
        fs::rename(folder / "Documents", folder / "Documents-real");
        fs::create_directory_symlink(outside, folder / "Documents");
    };
    struct Case
    {
        const char *name;
        bool linkBeforeApply;
        const char *landsIn; // relative to the folder, empty when the move fails
    };
    const Case cases[] = {
        {"a link from the start", true, ""},
        {"swapped for a link at the moment of the move", false, "Documents-real/notes.txt"},
    };
    for (const Case &c : cases) {
        TempHome home;
        const fs::path folder = home / "Downloads";
        const fs::path outside = home / "Elsewhere";
        writeFile(folder / "notes.txt", "notes");
        fs::create_directories(outside);
        if (c.linkBeforeApply)
            fs::create_directory_symlink(outside, folder / "Documents");
        const DefaultFileOrganiserEngine engine(
            [&](const SorrelPlatform::EntryAt &source, const SorrelPlatform::EntryAt &destination) {
                // Runs between apply's preparation of the destination folder and the move itself.
                // In the other case Documents is a link already and must stay as it is.
                if (!c.linkBeforeApply)
                    swapDocuments(folder, outside);
                return DefaultFileOrganiserEngine::defaultMove(source, destination);
            });

        // Planned before the link was there.
        const SorrelCore::OrganisationPlan plan{
            folder,
            OrganisationRuleKind::byFileType,
            {{SorrelCore::Uuid::generate(), folder / "notes.txt", folder / "Documents/notes.txt",
              ".txt \u2192 Documents"}}};
        const auto result = engine.apply(plan);
        // Holds for both cases, whether the move failed or went through.
        EXPECT_TRUE(fs::is_empty(outside)) << c.name;
        if (*c.landsIn == '\0') {
            EXPECT_EQ(result.failed.size(), 1u) << c.name;
            EXPECT_EQ(readAll(folder / "notes.txt"), "notes") << c.name;
        } else {
            EXPECT_EQ(result.moved.size(), 1u) << c.name;
            // The file ends up in the folder that was renamed, so the move follows the folder
            // apply had prepared and not whatever its path names by now.
            EXPECT_EQ(readAll(folder / c.landsIn), "notes") << c.name;
        }
    }
}

TEST(FileOrganiserTest, CancellationAndUnlistableFolders)
{
    TempHome home;
    writeFile(home / "d" / "a.txt", "a");
    const DefaultFileOrganiserEngine engine;
    std::stop_source stopped;
    // Requested before any call, so cancellation is noticed even in a folder with a single file.
    stopped.request_stop();
    EXPECT_THROW(engine.plan(home / "d", OrganisationRuleKind::byFileType, {}, stopped.get_token()),
                 SorrelCore::ScanCancelledError);
    // Planned without the token to get a real move for apply, which then has to throw before
    // carrying it out.
    const auto plan = engine.plan(home / "d", OrganisationRuleKind::byFileType);
    EXPECT_THROW(engine.apply(plan, stopped.get_token()), SorrelCore::ScanCancelledError);
    EXPECT_TRUE(fs::exists(home / "d" / "a.txt"));

    // A missing folder and a file in place of a folder both give an empty plan without an
    // exception, and progress is not reported even once.
    for (const fs::path &folder : {home / "missing", home / "d" / "a.txt"}) {
        int reports = 0;
        const auto empty = engine.plan(folder, OrganisationRuleKind::byDate,
                                       [&](const OperationProgress &) { ++reports; });
        EXPECT_TRUE(empty.moves.empty()) << folder;
        EXPECT_EQ(reports, 0) << folder;
    }
}

} // namespace
} // namespace SorrelOrganisation
