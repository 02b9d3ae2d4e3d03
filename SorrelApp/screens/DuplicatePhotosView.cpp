/*
 * Shows the groups found by a photo search as rows of tiles, keeps the set of ticked photo ids
 * and, once confirmed, hands the ticked photos to the environment for quarantine. The groups are
 * read from AppEnvironment on every use; the screen itself keeps the ticks, the ids they were
 * seeded for and a stop source for thumbnails. rebuildRows seeds the ticks and fills the model,
 * then refresh brings header, stack, model ticks and footer into line with them. A tick travels
 * from the model into the id set and through refresh to the footer. Footer and confirmation both
 * count with selectedPhotos, which leaves the keepers out.
 */
#include "SorrelApp/screens/DuplicatePhotosView.h"

#include "SorrelApp/screens/PhotoGroupList.h"
#include "SorrelApp/screens/kit/KeeperGroups.h"
#include "SorrelApp/screens/kit/QuarantineFlow.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/ByteTotal.h"
#include "core/PhotoSimilarityGroup.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "design-system/SRColor.h"

#include <cmath>
#include <stop_token>

#include <QPointer>
#include <QPushButton>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::PhotoMatchType;
using SorrelCore::PhotoSimilarityGroup;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

// With 40 units done this reads "40 photos enumerated" while the total is unset and "40 of 200
// processed" once a total of 200 is known.
QString photoProgressLabel(const std::optional<SorrelCore::OperationProgress> &progress)
{
    if (!progress)
        return QStringLiteral("Enumerating photos…");
    if (!progress->totalUnits)
        return countText(progress->unitsCompleted) + QStringLiteral(" photos enumerated");
    return countText(progress->unitsCompleted) + QStringLiteral(" of ") +
           countText(*progress->totalUnits) + QStringLiteral(" processed");
}

namespace DuplicatePhotos {

QString matchTypeText(PhotoMatchType type)
{
    // There is no default case, so a compiler that warns about switches can point out an
    // enumerator missing here. A value outside the listed ones gets the empty string after the
    // switch.
    switch (type) {
    case PhotoMatchType::exactDuplicate:
        return QStringLiteral("Exact duplicates");
    case PhotoMatchType::similar:
        return QStringLiteral("Similar photos");
    case PhotoMatchType::burst:
        return QStringLiteral("Burst photos");
    case PhotoMatchType::screenshot:
        return QStringLiteral("Screenshots");
    case PhotoMatchType::blurry:
        return QStringLiteral("Blurry");
    case PhotoMatchType::lowQuality:
        return QStringLiteral("Low quality");
    }
    return {};
}

QString groupTitle(const PhotoSimilarityGroup &group)
{
    return matchTypeText(group.matchType()) + QStringLiteral(" — ") +
           countText(static_cast<std::int64_t>(group.items().size())) + QStringLiteral(" photos");
}

// The bytes cover whole groups, so this figure stays put while the user ticks and unticks; the
// footer has the figure that follows the ticks.
QString countLine(const std::vector<PhotoSimilarityGroup> &groups)
{
    return groupsCountLine(static_cast<std::int64_t>(groups.size()),
                           SorrelCore::totalBytes(itemsOfGroups(groups)));
}

std::vector<ScanItem> selectedPhotos(const std::vector<PhotoSimilarityGroup> &groups,
                                     const std::set<Uuid> &selected)
{
    // Works on a copy, so the caller's ticks stay as they are. Erasing an id that is not in the
    // set does nothing, so a group whose keeper is unticked needs no case of its own. With photos
    // A, B and C, keeper A and ticks {A, B}, the result is B alone.
    std::set<Uuid> withoutKeepers = selected;
    for (const PhotoSimilarityGroup &group : groups)
        withoutKeepers.erase(group.recommendedKeepID());
    return selectedItemsOfGroups(groups, withoutKeepers);
}

QString confirmationTitle(std::int64_t count)
{
    return QStringLiteral("Move ") + countText(count) + QStringLiteral(" photo") + pluralS(count) +
           QStringLiteral(" to quarantine?");
}

QString tileAccessibleText(const QString &name, bool keeper)
{
    return keeper ? name + QStringLiteral(", recommended to keep, not selectable")
                  : QStringLiteral("Select ") + name;
}

std::vector<PhotoGroupRow> rows(const std::vector<PhotoSimilarityGroup> &groups)
{
    std::vector<PhotoGroupRow> result;
    result.reserve(groups.size());
    for (const PhotoSimilarityGroup &group : groups) {
        PhotoGroupRow row;
        row.key = rowKey(group.id());
        row.title = groupTitle(group);
        // The sorted order is for display. Tiles and ticks are matched by key, not by position,
        // and selectedPhotos goes back to the groups themselves.
        for (const ScanItem &item : largestFirst(group.items())) {
            PhotoTile tile;
            // The model hands this key back with a tick or a thumbnail request, and refresh
            // compares the model's checked keys with those made from the ticked ids, so both sides
            // must build keys from ids in the same way.
            tile.key = rowKey(item.id);
            tile.path = item.path;
            tile.name = QString::fromStdString(item.displayName);
            tile.size = byteText(item.sizeBytes);
            // Compared by id, because sorting by size gives the keeper no fixed place in the
            // strip.
            tile.keeper = item.id == group.recommendedKeepID();
            tile.accessibleText = tileAccessibleText(tile.name, tile.keeper);
            row.tiles.push_back(std::move(tile));
        }
        result.push_back(std::move(row));
    }
    return result;
}

} // namespace DuplicatePhotos

// Defined here because the header only declares it; the destructor sits in this file too, as
// unique_ptr needs the complete type to delete it.
struct DuplicatePhotosView::Selection
{
    std::set<Uuid> ids;
    // The group ids the ticks were last seeded for.
    std::optional<std::vector<Uuid>> seededFor;
    // Stops the thumbnails this screen asked for when it goes.
    std::stop_source thumbnails;
};

DuplicatePhotosView::DuplicatePhotosView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_selection(std::make_unique<Selection>())
{
    setWindowTitle(QStringLiteral("Duplicate Photos"));
    (new TokenColors(this))->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Duplicate Photos"), this);
    m_header->setCaption(QStringLiteral("~/Pictures — exact duplicates and visually similar "
                                        "photos. Never touches the Photos Library app itself."));
    m_scanButton = m_header->addButton(QStringLiteral("scanButton"), scanButtonText(false, false));
    connect(m_scanButton, &QPushButton::clicked, this,
            [this] { m_environment.findDuplicatePhotos(); });

    auto *results = new QWidget(this);
    m_model = new PhotoGroupModel(this);
    m_list = new PhotoGroupList(m_model, results);
    m_list->setObjectName(QStringLiteral("groupList"));
    m_footer = new SelectionFooter(results);
    layOutOverFooter(results, m_list, m_footer);
    connect(m_model, &PhotoGroupModel::checkedChanged, this,
            [this](const QString &key, bool checked) {
                // The set is changed first so that refresh counts the new tick.
                applyTick(m_selection->ids, key, checked);
                refresh();
            });
    connect(m_model, &PhotoGroupModel::thumbnailWanted, this, &DuplicatePhotosView::loadThumbnail);
    connect(m_footer, &SelectionFooter::quarantineRequested, this,
            &DuplicatePhotosView::confirmQuarantine);

    m_stack = new ResultsStack(results, this);
    // The ticks are seeded again from the groups left after a quarantine.
    m_flow = std::make_unique<QuarantineFlow>(
        *this, nullptr, [this] { refresh(); }, m_list);
    layOutScreen(this, {m_header}, m_stack);

    // Connected only after all the widgets and m_flow exist, since refresh uses them without null
    // checks.
    m_environment.duplicatePhotoSearch().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    connect(&m_environment.quarantining(), &LongOperationSignals::changed, this,
            &DuplicatePhotosView::refresh);
    // The environment may already hold groups when the screen opens. rebuildRows comes first
    // because refresh reads the ticks it seeds.
    rebuildRows();
    refresh();
}

DuplicatePhotosView::~DuplicatePhotosView()
{
    // The destructor body runs before the members are destroyed, so m_selection is still there. A
    // stop request is only a signal; a callback that arrives anyway is caught by the pointer check
    // in loadThumbnail.
    m_selection->thumbnails.request_stop();
}

const std::set<Uuid> &DuplicatePhotosView::selectedIDs() const
{
    return m_selection->ids;
}

void DuplicatePhotosView::rebuildRows()
{
    const auto &groups = m_environment.photoGroups();
    // Seeded again only when the list of group ids changes; every search and every quarantine
    // gives the groups new ids.
    std::vector<Uuid> ids = idsOfGroups(groups);
    // The optional starts out empty and so differs from every list, even an empty one: the first
    // call always seeds. With the same ids as before, the user's own ticks survive the rebuild.
    if (m_selection->seededFor != ids) {
        m_selection->ids = seedAllButKeepers(groups);
        m_selection->seededFor = std::move(ids);
    }
    m_model->setGroups(DuplicatePhotos::rows(groups));
}

void DuplicatePhotosView::refresh()
{
    const auto &groups = m_environment.photoGroups();
    const bool isFinding = m_environment.isFindingDuplicatePhotos();
    m_header->setCountLine(groups.empty() ? QString() : DuplicatePhotos::countLine(groups));
    m_scanButton->setText(scanButtonText(isFinding, !groups.empty()));
    m_scanButton->setEnabled(!isFinding);

    const auto &progress = m_environment.duplicatePhotosProgress();
    const OperationContent content =
        m_stack->show(!groups.empty(), isFinding,
                      {.fraction = operationFraction(progress),
                       .startedAt = m_environment.duplicatePhotosStartedAt(),
                       .status = photoProgressLabel(progress)},
                      {.symbol = "photo.on.rectangle.angled",
                       .text = QStringLiteral("No duplicate photos found yet — run a scan")});
    // The confirmation belongs to the list: it goes when the list goes.
    if (content != OperationContent::results)
        m_flow->dismissConfirmation();

    // The set is passed on only if it differs, as refresh also runs after each tick and needs no
    // second update then.
    QSet<QString> ticked = rowKeys(m_selection->ids);
    if (ticked != m_model->checked())
        m_model->setChecked(std::move(ticked));
    const std::vector<ScanItem> selected =
        DuplicatePhotos::selectedPhotos(groups, m_selection->ids);
    m_footer->show(static_cast<std::int64_t>(selected.size()), SorrelCore::totalBytes(selected),
                   m_environment.isQuarantining());
}

void DuplicatePhotosView::loadThumbnail(const QString &key, const std::filesystem::path &path)
{
    // Twice the tile on a display of two device pixels per point, and so on.
    const int side =
        static_cast<int>(std::ceil(photoTileSide * std::max(1.0, devicePixelRatioF())));
    // The image may arrive after the model is gone. The callback therefore holds a QPointer, which
    // turns null when the model is destroyed, and its own copy of the key.
    QPointer<PhotoGroupModel> model(m_model);
    m_environment.loadPhotoThumbnail(path, side, m_selection->thumbnails.get_token(),
                                     [model, key](QImage image) {
                                         if (model)
                                             model->setThumbnail(key, image);
                                     });
}

void DuplicatePhotosView::confirmQuarantine()
{
    const std::vector<ScanItem> selected =
        DuplicatePhotos::selectedPhotos(m_environment.photoGroups(), m_selection->ids);
    const auto count = static_cast<std::int64_t>(selected.size());
    // The photos computed above serve the title and the byte count. The first lambda computes them
    // again when it is called, so what is handed over follows the groups and ticks of that moment.
    m_flow->confirm(count, DuplicatePhotos::confirmationTitle(count),
                    keepCopyMessage(SorrelCore::totalBytes(selected)),
                    handOverTicked(
                        // Never a keeper; the state object refuses a group's last copy as well.
                        [this] {
                            return DuplicatePhotos::selectedPhotos(m_environment.photoGroups(),
                                                                   m_selection->ids);
                        },
                        [this](std::vector<ScanItem> items, QuarantineFlow::Done done) {
                            m_environment.quarantineDuplicatePhotos(std::move(items),
                                                                    std::move(done));
                        }));
}

} // namespace SorrelApp
