#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QWidget>

class QPushButton;

namespace SorrelApp {

class AppEnvironment;
class PhotoGroupList;
class PhotoGroupModel;
struct PhotoGroupRow;
class QuarantineFlow;
class ResultsStack;
class ScreenHeader;
class SelectionFooter;

// The status line of a photo search's progress bar: "Enumerating photos…" before any progress,
// then "<n> photos enumerated" while the total is unknown, then "<n> of <total> processed".
// Plain digits. Pure.
QString photoProgressLabel(const std::optional<SorrelCore::OperationProgress> &progress);

// The derived values of the duplicate photos screen. Pure functions, any thread.
namespace DuplicatePhotos {

// "Exact duplicates", "Similar photos", "Burst photos", "Screenshots", "Blurry", "Low quality".
QString matchTypeText(SorrelCore::PhotoMatchType type);
// "<type text> — <n> photos" (the word stays "photos" for every count).
QString groupTitle(const SorrelCore::PhotoSimilarityGroup &group);
// The group count and the size of every photo in them, keepers counted in, as in
// "2 groups — 8 MB total".
QString countLine(const std::vector<SorrelCore::PhotoSimilarityGroup> &groups);
// The ticked photos, groups in order and items in stored order; ids of no photo are ignored, and
// a keeper is never among them, whatever the ticks say.
std::vector<SorrelCore::ScanItem>
selectedPhotos(const std::vector<SorrelCore::PhotoSimilarityGroup> &groups,
               const std::set<SorrelCore::Uuid> &selected);
// The confirmation's title with the count ("Move 1 photo to quarantine?", "Move 2 photos …").
QString confirmationTitle(std::int64_t count);
// "Select <name>", or "<name>, recommended to keep, not selectable" for the keeper.
QString tileAccessibleText(const QString &name, bool keeper);
// The rows the list shows: each group's heading and its tiles largest first (equal sizes keep
// their stored order), the keeper marked.
std::vector<PhotoGroupRow> rows(const std::vector<SorrelCore::PhotoSimilarityGroup> &groups);

} // namespace DuplicatePhotos

// The groups of duplicate and similar photos of the last photo search, each a strip of
// thumbnails with every photo but the keeper ticked, and the confirmed move of the ticked ones
// into the quarantine. The ticks are seeded again whenever the list of group ids changes (a
// search, a quarantine). Thumbnails are decoded small off the GUI thread when a tile is first
// drawn and kept while it is listed. GUI thread.
class DuplicatePhotosView final : public QWidget
{
    Q_OBJECT

public:
    explicit DuplicatePhotosView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~DuplicatePhotosView() override;

    const std::set<SorrelCore::Uuid> &selectedIDs() const;

private:
    void refresh();
    void rebuildRows();
    void confirmQuarantine();
    void loadThumbnail(const QString &key, const std::filesystem::path &path);

    AppEnvironment &m_environment;
    struct Selection;
    std::unique_ptr<Selection> m_selection;

    ScreenHeader *m_header = nullptr;
    QPushButton *m_scanButton = nullptr;
    ResultsStack *m_stack = nullptr;
    PhotoGroupModel *m_model = nullptr;
    PhotoGroupList *m_list = nullptr;
    SelectionFooter *m_footer = nullptr;
    std::unique_ptr<QuarantineFlow> m_flow;
};

} // namespace SorrelApp
