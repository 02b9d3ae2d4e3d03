#pragma once

#include "core/FileOrganiserEngine.h"
#include "platform/FileMove.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace SorrelOrganisation {

// The six kinds of the file-type rule, in the order they are tested.
enum class OrganiserFileKind { image, document, video, audio, archive, other };

// What the screenshot, document and archive rule makes of a file.
enum class ScreenshotDocumentArchiveKind { screenshot, document, archive, none };

// Where a rule sends a file: the sub-folder's name and the reason shown to the user.
struct OrganiserDestination
{
    std::string folderName;
    std::string reason;
    friend bool operator==(const OrganiserDestination &, const OrganiserDestination &) = default;
};

// Tidies the files lying directly in one folder into sub-folders of it, and moves them back.
// Folders lying in the folder are never moved. No move ever replaces anything.
class DefaultFileOrganiserEngine final : public SorrelCore::FileOrganiserEngine
{
public:
    // Renames source to destination, each named in its open folder, within one volume,
    // failing (never replacing) when the destination exists. Empty error code on success.
    using MoveStep = std::function<std::error_code(const SorrelPlatform::EntryAt &source,
                                                   const SorrelPlatform::EntryAt &destination)>;
    // Whether a file carries the screen-capture marker.
    using ScreenshotTest = std::function<bool(const std::filesystem::path &)>;

    explicit DefaultFileOrganiserEngine(MoveStep move = defaultMove,
                                        ScreenshotTest isScreenshot = hasScreenCaptureMarker);

    using FileOrganiserEngine::plan;
    // A move for every visible child that is not a folder (a child that cannot be examined
    // counts as a file) and that the rule sends elsewhere, in name order. Moves nothing and does
    // not look at the destinations. Progress follows every visible child (folders included): i
    // of n, labelled with its name. An unlistable folder gives a plan without moves and no
    // progress. Throws ScanCancelledError when `stop` is triggered.
    SorrelCore::OrganisationPlan plan(const std::filesystem::path &folder,
                                      SorrelCore::OrganisationRuleKind rule,
                                      const SorrelCore::OperationProgressCallback &progress,
                                      std::stop_token stop = {}) const override;
    // Carries out the plan's moves in order. Each move is made relative to the folder both of
    // its paths share (opened as the user has it, links and all); below that, folders are
    // entered and made without following links, so that a destination folder replaced by a
    // link cannot send a file outside. A move whose destination is taken, whose folder cannot
    // be made or entered or whose rename fails becomes a failure with its reason; the rest go
    // on.
    // Throws ScanCancelledError when `stop` is triggered (moves already made stay made).
    SorrelCore::OrganisationResult apply(const SorrelCore::OrganisationPlan &plan,
                                         std::stop_token stop = {}) const override;
    // Moves every item of `result.moved` back (new ids, reasons prefixed "Undo: "); the failed
    // list is not used and folders made by apply stay. Failures and cancellation as apply.
    SorrelCore::OrganisationResult undo(const SorrelCore::OrganisationResult &result,
                                        std::stop_token stop = {}) const override;

    // The sub-folder and reason that `rule` gives the file at `file`, or nullopt when the rule
    // leaves it where it is. The date rule reads the file's modification time (the current
    // year when it cannot) in the local time zone.
    std::optional<OrganiserDestination>
    organiserDestination(const std::filesystem::path &file,
                         SorrelCore::OrganisationRuleKind rule) const;
    // The file-type kind of a path extension (without the dot), compared in lower case.
    static OrganiserFileKind fileKind(std::string_view extension);
    ScreenshotDocumentArchiveKind
    screenshotDocumentArchiveKind(const std::filesystem::path &file) const;
    // The move loop shared by apply and undo.
    SorrelCore::OrganisationResult
    performOrganisationMoves(const std::vector<SorrelCore::OrganisationMove> &moves,
                             std::stop_token stop) const;

    // The real steps: an exclusive rename, and the marker looked up following symbolic links.
    static std::error_code defaultMove(const SorrelPlatform::EntryAt &source,
                                       const SorrelPlatform::EntryAt &destination);
    static bool hasScreenCaptureMarker(const std::filesystem::path &file);

private:
    MoveStep m_move;
    ScreenshotTest m_isScreenshot;
};

} // namespace SorrelOrganisation
