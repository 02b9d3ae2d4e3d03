/*
 * Shows groups of photos as rows, each with a heading and a sideways scrolling strip of tiles that
 * can be ticked for removal or are marked to keep. Pure geometry functions place every part of a
 * row; the delegate paints from them and the list finds clicks with them, so both agree. The model
 * holds ticks, strip offsets and thumbnails under keys instead of positions, which lets them
 * survive a new set of groups. Painting a tile for the first time asks for its thumbnail by a
 * signal, and setThumbnail later stores the image and repaints the row. Keyboard, mouse and
 * assistive technology act through the list's current tile and the model's toggleTile.
 */
#include "SorrelApp/screens/PhotoGroupList.h"

#include "SorrelApp/screens/kit/RowText.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRRadius.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

// The list's viewport margins use this same value, so changing it changes both halves of the space
// between groups.
constexpr int rowPadding = static_cast<int>(SR::SRSpacing::xs);
constexpr int sidePadding = static_cast<int>(SR::SRSpacing::md);
constexpr int headingGap = static_cast<int>(SR::SRSpacing::xs);
constexpr int tileSpacing = static_cast<int>(SR::SRSpacing::sm);
constexpr int lineGap = static_cast<int>(SR::SRSpacing::xxs);
constexpr int checkboxInset = static_cast<int>(SR::SRSpacing::xxs);
constexpr int indicatorGap = static_cast<int>(SR::SRSpacing::xxs);
constexpr int indicatorHeight = 6;
constexpr int minimumThumbWidth = 24;
// The focus ring stands this far outside the thumbnail, in the gap between tiles.
constexpr int focusRingGap = 3;

// Used for every strip, with or without a keeper, because the view counts on rows of equal height.
int stripHeight(const PhotoRowMetrics &metrics)
{
    // The keeper's tile is the tallest: KEEP, the name and the size under the thumbnail.
    return photoTileSide + 3 * (lineGap + metrics.caption);
}

int contentWidth(std::size_t tiles)
{
    // n tiles have n - 1 gaps, so three tiles take three sides and two gaps. Without the case for
    // zero, an empty strip would come out as minus one gap.
    const int count = static_cast<int>(tiles);
    return count == 0 ? 0 : count * photoTileSide + (count - 1) * tileSpacing;
}

} // namespace

// The indicator's space is reserved even in rows whose strip fits. The height therefore depends on
// the fonts alone and not on the group, which the uniform item sizes of the list require.
int photoGroupHeight(const PhotoRowMetrics &metrics)
{
    return 2 * rowPadding + metrics.headline + headingGap + stripHeight(metrics) + indicatorGap +
           indicatorHeight;
}

// Expects one entry in keepers per tile, in tile order, and returns one tile geometry for each.
// Tiles scrolled out of the strip get rectangles as well, lying outside it, so callers must test
// or clip against the strip.
PhotoGroupGeometry photoGroupGeometry(const QRect &rect, const PhotoRowMetrics &metrics,
                                      const std::vector<bool> &keepers, int offset)
{
    PhotoGroupGeometry geometry;
    const int left = rect.left() + sidePadding;
    // A row narrower than its two paddings gets a width of zero and not a negative one.
    const int width = std::max(0, rect.width() - 2 * sidePadding);
    const int top = rect.top() + rowPadding;
    geometry.heading = QRect(left, top, width, metrics.headline);
    geometry.strip = QRect(left, top + metrics.headline + headingGap, width, stripHeight(metrics));
    const int content = contentWidth(keepers.size());
    geometry.maxOffset = std::max(0, content - width);
    // The offset handed in may be stale, for instance after the window grew. A content of 1000 in
    // a width of 600 can scroll by 400, so a stored 450 becomes 400 here. Callers should go on
    // from this value and not from the stored one.
    geometry.offset = std::clamp(offset, 0, geometry.maxOffset);

    for (std::size_t i = 0; i < keepers.size(); ++i) {
        PhotoTileGeometry tile;
        // Scrolling moves the tiles left by the offset. If a tile were 100 px wide and a gap 12
        // px, tile 2 would start 224 px from the left edge, or 174 px at an offset of 50.
        const int x = left + static_cast<int>(i) * (photoTileSide + tileSpacing) - geometry.offset;
        const int y = geometry.strip.top();
        tile.thumbnail = QRect(x, y, photoTileSide, photoTileSide);
        tile.checkbox = QRect(x + photoTileSide - checkboxInset - metrics.checkbox,
                              y + checkboxInset, metrics.checkbox, metrics.checkbox);
        int line = y + photoTileSide + lineGap;
        // The KEEP line is left in every tile, so that the names line up across the strip.
        if (keepers[i])
            tile.keep = QRect(x, line, photoTileSide, metrics.caption);
        line += metrics.caption + lineGap;
        tile.name = QRect(x, line, photoTileSide, metrics.caption);
        tile.size = QRect(x, line + metrics.caption + lineGap, photoTileSide, metrics.caption);
        geometry.tiles.push_back(tile);
    }

    // Track and thumb stay empty rectangles when the strip fits, and that is how painting and hit
    // testing know there is no indicator. The condition also means that the content is wider than
    // zero, as the divisions below need.
    if (geometry.maxOffset > 0) {
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the extra 1.
        geometry.track =
            QRect(left, geometry.strip.bottom() + 1 + indicatorGap, width, indicatorHeight);
        // The thumb takes the share of the track that the visible part has of the content: 600 of
        // 1000 gives 600 * 600 / 1000 = 360 px. Long strips stop at the minimum width, unless the
        // track is narrower still. The product is formed in long long because squared widths can
        // outgrow an int.
        const int thumbWidth = std::min(
            width, std::max(minimumThumbWidth,
                            static_cast<int>(static_cast<long long>(width) * width / content)));
        const int travel = width - thumbWidth;
        // Maps the offset range onto the way the thumb can travel. With a travel of 240 and a
        // largest offset of 400, an offset of 200 puts the thumb 120 px along.
        const int thumbLeft = left + static_cast<int>(static_cast<long long>(travel) *
                                                      geometry.offset / geometry.maxOffset);
        geometry.thumb = QRect(thumbLeft, geometry.track.top(), thumbWidth, indicatorHeight);
    }
    return geometry;
}

// The reverse of the thumb placement in photoGroupGeometry, with the thumb's centre under x. For a
// track starting at 16, a thumb of 360, a travel of 240 and a largest offset of 400, x = 316 gives
// 316 - 180 - 16 = 120, and 120 * 400 / 240 = 200.
int stripOffsetForThumbAt(const PhotoGroupGeometry &geometry, int x)
{
    const int travel = geometry.track.width() - geometry.thumb.width();
    // Covers rows without an indicator and tracks filled by their thumb, where the division below
    // would be by zero.
    if (geometry.maxOffset <= 0 || travel <= 0)
        return 0;
    const int thumbLeft = x - geometry.thumb.width() / 2 - geometry.track.left();
    const int clamped = std::clamp(thumbLeft, 0, travel);
    return static_cast<int>(static_cast<long long>(clamped) * geometry.maxOffset / travel);
}

// Scrolls by the least amount that brings the thumbnail into the strip, and not at all when it is
// already inside. An index outside the tiles keeps the present offset.
int stripOffsetShowing(const PhotoGroupGeometry &geometry, int tile)
{
    if (tile < 0 || tile >= static_cast<int>(geometry.tiles.size()))
        return geometry.offset;
    const QRect &thumbnail = geometry.tiles[static_cast<std::size_t>(tile)].thumbnail;
    int shift = 0;
    // A thumbnail ending 50 px beyond the strip's right edge gives a shift of 50. One cut off at
    // the left is handled by the next test, with a negative shift.
    if (thumbnail.right() > geometry.strip.right())
        shift = thumbnail.right() - geometry.strip.right();
    // A strip narrower than a tile shows the tile's leading part.
    if (thumbnail.left() - shift < geometry.strip.left())
        shift = thumbnail.left() - geometry.strip.left();
    return std::clamp(geometry.offset + shift, 0, geometry.maxOffset);
}

// Works on tile counts alone. Rows without tiles are skipped, and with no tile anywhere the answer
// is {-1, -1}.
std::pair<int, int> movedPhotoTile(const std::vector<int> &tileCounts, std::pair<int, int> from,
                                   PhotoTileMove move)
{
    const int rows = static_cast<int>(tileCounts.size());
    const auto count = [&](int row) { return tileCounts[static_cast<std::size_t>(row)]; };
    // The first and last rows that have tiles, for the moves across the whole list and for an
    // invalid start.
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows; ++row) {
        if (count(row) > 0) {
            first = first < 0 ? row : first;
            last = row;
        }
    }
    if (first < 0)
        return {-1, -1};
    auto [row, tile] = from;
    // An unusable start counts as the first tile, and the move is then still carried out: from
    // {-1, -1}, a move right gives tile 1 of that row if it has one.
    if (row < 0 || row >= rows || tile < 0 || tile >= count(row)) {
        row = first;
        tile = 0;
    }
    switch (move) {
    case PhotoTileMove::left:
        // Left and right stop at the ends of the strip and don't carry on into the neighbouring
        // row.
        return {row, std::max(0, tile - 1)};
    case PhotoTileMove::right:
        return {row, std::min(count(row) - 1, tile + 1)};
    case PhotoTileMove::up:
    case PhotoTileMove::down: {
        const int step = move == PhotoTileMove::up ? -1 : 1;
        // Looks for the nearest row with tiles and keeps the place in the strip as far as that row
        // reaches. With counts 5, 0, 2, going down from {0, 4} gives {2, 1}. The old place isn't
        // remembered, so going up again gives {0, 1}.
        for (int next = row + step; next >= 0 && next < rows; next += step) {
            if (count(next) > 0)
                return {next, std::min(tile, count(next) - 1)};
        }
        return {row, tile};
    }
    case PhotoTileMove::stripStart:
        return {row, 0};
    case PhotoTileMove::stripEnd:
        return {row, count(row) - 1};
    case PhotoTileMove::listStart:
        return {first, 0};
    case PhotoTileMove::listEnd:
        return {last, count(last) - 1};
    }
    return {row, tile};
}

PhotoGroupModel::PhotoGroupModel(QObject *parent) : QAbstractListModel(parent) {}

// Replaces the groups while keeping what belongs to keys that are still listed: strip offsets by
// group, thumbnails and their states by tile. The ticks are left as they are; setChecked replaces
// those. If two tiles share a key, tileOf finds the later one.
void PhotoGroupModel::setGroups(std::vector<PhotoGroupRow> groups)
{
    beginResetModel();
    m_groups = std::move(groups);
    m_tileOf.clear();
    m_firstTile.clear();
    m_tileCount = 0;
    QHash<QString, int> offsets;
    for (std::size_t row = 0; row < m_groups.size(); ++row) {
        const PhotoGroupRow &group = m_groups[row];
        // Notes the running number of each group's first tile. Groups of 3, 0 and 2 tiles give 0,
        // 3, 3 and a total of 5, which tileAtNumber searches.
        m_firstTile.push_back(m_tileCount);
        m_tileCount += static_cast<int>(group.tiles.size());
        // Offsets of groups that are gone don't reach the new table, so it can't grow from one set
        // of groups to the next.
        if (const auto kept = m_offsets.constFind(group.key); kept != m_offsets.constEnd())
            offsets.insert(group.key, *kept);
        for (std::size_t tile = 0; tile < group.tiles.size(); ++tile)
            m_tileOf.insert(group.tiles[tile].key, {static_cast<int>(row), static_cast<int>(tile)});
    }
    m_offsets = std::move(offsets);
    // A thumbnail lives as long as its tile: drop those of tiles no longer listed.
    m_states.removeIf([this](const auto &entry) { return !m_tileOf.contains(entry.key()); });
    m_images.removeIf([this](const auto &entry) { return !m_tileOf.contains(entry.key()); });
    endResetModel();
}

// Replaces the whole set and repaints, but doesn't emit checkedChanged, which reports single ticks
// made through setTileChecked.
void PhotoGroupModel::setChecked(QSet<QString> keys)
{
    m_checked = std::move(keys);
    // Without groups the last index would be that of row -1, so nothing is announced.
    if (!m_groups.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

// Returns true only when the tick really changed. Positions out of range, keepers and a state that
// is already set give false and emit nothing.
bool PhotoGroupModel::setTileChecked(int row, int tile, bool checked)
{
    if (row < 0 || row >= rowCount())
        return false;
    const PhotoGroupRow &group = m_groups[static_cast<std::size_t>(row)];
    if (tile < 0 || tile >= static_cast<int>(group.tiles.size()))
        return false;
    const PhotoTile &photo = group.tiles[static_cast<std::size_t>(tile)];
    if (photo.keeper || checked == m_checked.contains(photo.key))
        return false;
    if (checked)
        m_checked.insert(photo.key);
    else
        m_checked.remove(photo.key);
    // The set is updated before either signal goes out, so that receivers reading checked() see
    // the new state.
    changedRow(row);
    emit checkedChanged(photo.key, checked);
    return true;
}

bool PhotoGroupModel::toggleTile(int row, int tile)
{
    // setTileChecked repeats these tests, but the tile's key is read before that call and must not
    // be looked up out of range.
    if (row < 0 || row >= rowCount() || tile < 0 ||
        tile >= static_cast<int>(groupAt(row).tiles.size()))
        return false;
    return setTileChecked(
        row, tile, !m_checked.contains(groupAt(row).tiles[static_cast<std::size_t>(tile)].key));
}

std::pair<int, int> PhotoGroupModel::tileOf(const QString &key) const
{
    return m_tileOf.value(key, {-1, -1});
}

// The position of a tile counted through all groups, as assistive technology numbers the list's
// children. The row is checked here, the tile is not, so it has to come from a valid position.
int PhotoGroupModel::tileNumber(int row, int tile) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    return m_firstTile[static_cast<std::size_t>(row)] + tile;
}

std::pair<int, int> PhotoGroupModel::tileAtNumber(int number) const
{
    if (number < 0 || number >= m_tileCount)
        return {-1, -1};
    // The last row starting at or before `number`; rows without tiles share their start.
    const auto after = std::upper_bound(m_firstTile.begin(), m_firstTile.end(), number);
    // With starts 0, 3, 3, the number 3 finds the end of the table and so row 2, tile 0; the empty
    // row 1 is passed over.
    const auto row = static_cast<int>(after - m_firstTile.begin()) - 1;
    return {row, number - m_firstTile[static_cast<std::size_t>(row)]};
}

PhotoGroupModel::Thumbnail PhotoGroupModel::thumbnailState(const QString &key) const
{
    return m_states.value(key, Thumbnail::none);
}

QImage PhotoGroupModel::thumbnail(const QString &key) const
{
    // Gives a null image while a thumbnail is loading or has failed, and the delegate then paints
    // the placeholder.
    return m_images.value(key);
}

// Called for every tile painted, but asks for a thumbnail once: any recorded state, including
// failed, ends the matter until the tile leaves the list.
void PhotoGroupModel::noteDrawn(const PhotoTile &tile)
{
    if (m_states.contains(tile.key))
        return;
    // Recorded before the signal, because a receiver may answer at once through setThumbnail. In
    // the other order, its loaded state would be overwritten with loading.
    m_states.insert(tile.key, Thumbnail::loading);
    emit thumbnailWanted(tile.key, tile.path);
}

void PhotoGroupModel::setThumbnail(const QString &key, const QImage &image)
{
    const auto [row, tile] = tileOf(key);
    // The image may arrive after its tile has left the list. Storing it would keep an entry that
    // belongs to no tile.
    if (row < 0)
        return;
    // A failure needs no repaint, since a tile without an image already shows its placeholder.
    if (image.isNull()) {
        m_states.insert(key, Thumbnail::failed);
        return;
    }
    m_states.insert(key, Thumbnail::loaded);
    m_images.insert(key, image);
    changedRow(row);
}

// The offset as stored, zero for a group never scrolled. It may exceed what the present width
// allows; photoGroupGeometry limits it.
int PhotoGroupModel::stripOffset(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    return m_offsets.value(m_groups[static_cast<std::size_t>(row)].key, 0);
}

void PhotoGroupModel::setStripOffset(int row, int offset)
{
    // An unchanged offset ends here, which spares a repaint when a drag or a key press moves
    // nothing.
    if (row < 0 || row >= rowCount() || stripOffset(row) == offset)
        return;
    m_offsets.insert(m_groups[static_cast<std::size_t>(row)].key, offset);
    changedRow(row);
}

int PhotoGroupModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children below a valid index, as Qt expects of list models.
    return parent.isValid() ? 0 : static_cast<int>(m_groups.size());
}

QVariant PhotoGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PhotoGroupRow &group = m_groups[static_cast<std::size_t>(index.row())];
    // The heading is the only text served through roles, which is also what typing in the list
    // searches. Tiles, ticks and images are read straight from the model by the delegate.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return group.title;
    return {};
}

void PhotoGroupModel::changedRow(int row)
{
    emit dataChanged(index(row), index(row));
}

PhotoGroupDelegate::PhotoGroupDelegate(PhotoGroupModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
    // Measured once, when the delegate is made. Row height, painting and hit testing all use these
    // values, so they must not be measured separately elsewhere.
    m_metrics.headline = QFontMetrics(SR::SRTypography::headline()).height();
    m_metrics.caption = QFontMetrics(SR::SRTypography::caption()).height();
    m_metrics.checkbox = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
}

// The way from a row to its geometry for painting, clicks and accessibility alike. It adds the
// keepers and the stored offset to the given rectangle; the row must exist.
PhotoGroupGeometry PhotoGroupDelegate::geometry(const QRect &rect, int row) const
{
    const PhotoGroupRow &group = m_model->groupAt(row);
    std::vector<bool> keepers;
    keepers.reserve(group.tiles.size());
    for (const PhotoTile &tile : group.tiles)
        keepers.push_back(tile.keeper);
    return photoGroupGeometry(rect, m_metrics, keepers, m_model->stripOffset(row));
}

QSize PhotoGroupDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The width can be zero because a list view that doesn't wrap stretches its rows to the
    // viewport. The row plays no part, as uniform item sizes demand.
    return {0, photoGroupHeight(m_metrics)};
}

void PhotoGroupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const PhotoGroupRow &group = m_model->groupAt(index.row());
    const PhotoGroupGeometry parts = geometry(option.rect, index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    drawRowLine(*painter, parts.heading, SR::SRTypography::headline(), SR::SRColor::textSecondary,
                group.title, Qt::ElideRight);

    // What of the strip is on screen: only those tiles are drawn and ask for their thumbnail.
    QRect visible = parts.strip;
    // The strip of a row at the edge of the list reaches beyond the viewport, and tiles in that
    // part shouldn't load images yet.
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        visible = visible.intersected(view->viewport()->rect());
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const auto *list = qobject_cast<const PhotoGroupList *>(widget);
    // The ring belongs to the keyboard, so without focus the position is {-1, -1}, which matches
    // no tile.
    const std::pair<int, int> current =
        list && list->hasFocus() ? list->currentTile() : std::pair{-1, -1};
    for (std::size_t i = 0; i < group.tiles.size(); ++i) {
        const PhotoTile &tile = group.tiles[i];
        const PhotoTileGeometry &at = parts.tiles[i];
        if (!visible.intersects(at.thumbnail.united(at.size)))
            continue;
        // Comes before the image is fetched, so a receiver that answers at once gets its image
        // into this very paint.
        m_model->noteDrawn(tile);
        painter->save();
        // Tiles at the ends of a scrolled strip may be cut off; without the clip they would paint
        // into the side padding.
        painter->setClipRect(parts.strip);

        QPainterPath frame;
        frame.addRoundedRect(QRectF(at.thumbnail), SR::SRRadius::medium, SR::SRRadius::medium);
        const QImage image = m_model->thumbnail(tile.key);
        painter->save();
        // Rounds the photo's corners while keeping the strip's clip. The inner save and restore
        // limit this to the photo, so that outline, checkbox and texts aren't cut.
        painter->setClipPath(frame, Qt::IntersectClip);
        if (image.isNull()) {
            painter->fillRect(at.thumbnail, SR::SRColor::surface.resolve());
        } else {
            // The image is scaled to the square without regard to its proportions.
            painter->drawImage(at.thumbnail, image);
        }
        painter->restore();
        // A hairline keeps the placeholder apart from the background in both appearances.
        painter->setPen(QPen(SR::SRColor::border.resolve(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(frame);

        // The checkbox sits on the photo: a backing in the surface colour keeps it readable.
        painter->setPen(Qt::NoPen);
        painter->setBrush(SR::SRColor::surface.resolve());
        painter->drawRoundedRect(QRectF(at.checkbox).adjusted(-2, -2, 2, 2), 4, 4);
        QStyleOptionViewItem box = option;
        box.rect = at.checkbox;
        // The copied option describes the whole row. Its hover, focus and selection would
        // otherwise show on every checkbox in it.
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_HasFocus |
                       QStyle::State_Selected | QStyle::State_MouseOver);
        box.state |= m_model->checked().contains(tile.key) ? QStyle::State_On : QStyle::State_Off;
        // Drawn as disabled to match the model, which refuses to tick a keeper.
        if (tile.keeper)
            box.state &= ~QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);

        drawRowLine(*painter, at.keep, SR::SRTypography::caption(), SR::SRColor::success,
                    tile.keeper ? QStringLiteral("KEEP") : QString(), Qt::ElideNone);
        drawRowLine(*painter, at.name, SR::SRTypography::caption(), SR::SRColor::textPrimary,
                    tile.name, Qt::ElideMiddle);
        drawRowLine(*painter, at.size, SR::SRTypography::caption(), SR::SRColor::textTertiary,
                    tile.size, Qt::ElideRight);

        if (current == std::pair{index.row(), static_cast<int>(i)}) {
            // Around the thumbnail, so it shows whatever the photo's colours.
            constexpr int reach = focusRingGap + 2;
            // Replaces the strip's clip with one 5 px larger on each side: 3 for the ring's
            // distance and 2 for its stroke. The strip's own clip would cut the ring at the top
            // and at the first and last tile.
            painter->setClipRect(parts.strip.adjusted(-reach, -reach, reach, reach));
            painter->setPen(QPen(SR::focusRingColor.resolve(), SR::focusRingWidth));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(
                QRectF(at.thumbnail)
                    .adjusted(-focusRingGap, -focusRingGap, focusRingGap, focusRingGap),
                SR::SRRadius::medium + focusRingGap, SR::SRRadius::medium + focusRingGap);
        }
        painter->restore();
    }

    // The track is empty when all tiles fit, and the reserved space then stays blank.
    if (!parts.track.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(SR::SRColor::border.resolve());
        painter->drawRoundedRect(QRectF(parts.track), indicatorHeight / 2.0, indicatorHeight / 2.0);
        painter->setBrush(SR::SRColor::borderStrong.resolve());
        painter->drawRoundedRect(QRectF(parts.thumb), indicatorHeight / 2.0, indicatorHeight / 2.0);
    }
    painter->restore();
}

namespace {

// One tile to assistive technology: a check box named by the tile's accessible text, with the
// group's heading as its description. It follows its tile's key across new groups.
class PhotoTileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // Keeps the tile's key and not its position, which a new set of groups may change.
    PhotoTileAccessible(PhotoGroupList *list, QString key) : m_list(list), m_key(std::move(key)) {}

    std::pair<int, int> tile() const
    {
        // Looked up afresh on each call. It gives {-1, -1} once the tile is no longer listed or
        // the list is destroyed, and the other methods test for that before reading the model.
        return m_list ? m_list->photoModel()->tileOf(m_key) : std::pair{-1, -1};
    }

    bool isValid() const override { return tile().first >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        const auto [row, index] = tile();
        if (row < 0)
            return {};
        const PhotoGroupRow &group = m_list->photoModel()->groupAt(row);
        switch (kind) {
        case QAccessible::Name:
            return group.tiles[static_cast<std::size_t>(index)].accessibleText;
        case QAccessible::Description:
            return group.title;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        // The rectangle is in screen coordinates and covers thumbnail and texts. A tile scrolled
        // out of view reports where it would be, outside the viewport.
        const auto [row, index] = tile();
        if (row < 0)
            return {};
        const PhotoTileGeometry &at =
            m_list->rowGeometry(row).tiles[static_cast<std::size_t>(index)];
        const QRect local = at.thumbnail.united(at.size);
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const auto at = tile();
        state.invisible = at.first < 0;
        if (at.first < 0)
            return state;
        // Keepers can take the focus too, since the arrow keys stop at them; they are merely
        // disabled.
        state.focusable = true;
        state.focused = m_list->hasFocus() && m_list->currentTile() == at;
        state.checkable = true;
        state.checked = m_list->photoModel()->checked().contains(m_key);
        state.disabled = isKeeper(at);
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt asks here for further interfaces; without this answer the toggle action would not be
        // found.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override
    {
        const auto at = tile();
        // A keeper offers no action, in line with its disabled state.
        return at.first < 0 || isKeeper(at) ? QStringList() : QStringList{toggleAction()};
    }
    void doAction(const QString &name) override
    {
        const auto [row, index] = tile();
        // No test for keepers is needed here, as toggleTile turns them down.
        if (row >= 0 && name == toggleAction())
            m_list->photoModel()->toggleTile(row, index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Needs a position that tile() has found; it does no checking of its own.
    bool isKeeper(std::pair<int, int> at) const
    {
        return m_list->photoModel()
            ->groupAt(at.first)
            .tiles[static_cast<std::size_t>(at.second)]
            .keeper;
    }

    QPointer<PhotoGroupList> m_list;
    QString m_key;
};

// The list to assistive technology: its children are the tiles of every group in order, and
// the current tile is the focus child while the list has the focus.
class PhotoGroupListAccessible final : public QAccessibleWidget
{
public:
    explicit PhotoGroupListAccessible(PhotoGroupList *list)
        : QAccessibleWidget(list, QAccessible::List)
    {}
    ~PhotoGroupListAccessible() override
    {
        // The tile interfaces were registered by child() and belong to this object, so they are
        // released together with it.
        for (const QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Counts tiles and not rows, so child numbers here are the model's tile numbers.
    int childCount() const override { return list()->photoModel()->tileCount(); }
    // Creates a tile's interface when first asked for it and afterwards returns the same one for
    // the same key, even if the tile has moved. Entries of tiles no longer listed remain until the
    // destructor, and report themselves as invalid.
    QAccessibleInterface *child(int index) const override
    {
        const PhotoGroupModel &model = *list()->photoModel();
        const auto [row, tile] = model.tileAtNumber(index);
        if (row < 0)
            return nullptr;
        const QString &key = model.groupAt(row).tiles[static_cast<std::size_t>(tile)].key;
        auto found = m_children.constFind(key);
        if (found == m_children.constEnd())
            found = m_children.insert(key, QAccessible::registerAccessibleInterface(
                                               new PhotoTileAccessible(list(), key)));
        return QAccessible::accessibleInterface(*found);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The list has other child widgets, such as its scroll bar, which aren't tiles and have no
        // number.
        const auto *tile = dynamic_cast<const PhotoTileAccessible *>(child);
        if (!tile)
            return -1;
        const auto [row, index] = tile->tile();
        return row < 0 ? -1 : list()->photoModel()->tileNumber(row, index);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Assistive technology passes screen coordinates, while tileAt works in those of the
        // viewport.
        const auto [row, tile] = list()->tileAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row < 0 ? nullptr : child(list()->photoModel()->tileNumber(row, tile));
    }
    QAccessibleInterface *focusChild() const override
    {
        const auto [row, tile] = list()->currentTile();
        // Without focus or without tiles, the standard widget behaviour decides.
        if (!list()->hasFocus() || row < 0)
            return QAccessibleWidget::focusChild();
        return child(list()->photoModel()->tileNumber(row, tile));
    }

private:
    PhotoGroupList *list() const { return static_cast<PhotoGroupList *>(widget()); }

    // A tile's interface lives as long as the list's, found again by its key.
    mutable QHash<QString, QAccessible::Id> m_children;
};

QAccessibleInterface *photoGroupListAccessibleFactory(const QString &, QObject *object)
{
    if (auto *list = qobject_cast<PhotoGroupList *>(object))
        return new PhotoGroupListAccessible(list);
    // Null lets Qt go on to other factories for other kinds of objects.
    return nullptr;
}

std::vector<int> tileCounts(const PhotoGroupModel &model)
{
    std::vector<int> counts;
    counts.reserve(model.groups().size());
    for (const PhotoGroupRow &group : model.groups())
        counts.push_back(static_cast<int>(group.tiles.size()));
    return counts;
}

} // namespace

PhotoGroupList::PhotoGroupList(PhotoGroupModel *model, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new PhotoGroupDelegate(model, this))
{
    // A function-local static, so the factory is installed once however many lists are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&photoGroupListAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setModel(model);
    setItemDelegate(m_delegate);
    // Ticks live in the model under tile keys. A row selection would be a second, competing state.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Each strip scrolls sideways by itself, so the list as a whole never has to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the viewport's width doesn't jump when groups come or go, and the
    // strips keep their geometry.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for all, which holds because the size hint ignores the row.
    setUniformItemSizes(true);
    setMouseTracking(false);
    // 8 px here and 8 px inside each row: 16 px around the list and between groups.
    setViewportMargins(0, rowPadding, 0, rowPadding);
    // Four steps scroll by one group; the default step would not suit rows of this height.
    verticalScrollBar()->setSingleStep(photoGroupHeight(m_delegate->metrics()) / 4);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // Assistive technology hears of a changed tick whichever way it was made. The event carries
    // the tile's number, so that it reaches the tile and not the whole list.
    connect(m_model, &PhotoGroupModel::checkedChanged, this, [this](const QString &key, bool) {
        const auto [row, tile] = m_model->tileOf(key);
        if (row < 0 || !QAccessible::isActive())
            return;
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        event.setChild(m_model->tileNumber(row, tile));
        QAccessible::updateAccessibility(&event);
    });
}

// The current tile is remembered by key and so moves along with its photo. If that photo is gone
// or none was chosen yet, the first tile of the first group that has any takes its place; without
// tiles the answer is {-1, -1}.
std::pair<int, int> PhotoGroupList::currentTile() const
{
    if (const auto at = m_model->tileOf(m_currentKey); at.first >= 0)
        return at;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (!m_model->groupAt(row).tiles.empty())
            return {row, 0};
    }
    return {-1, -1};
}

void PhotoGroupList::setCurrentTile(int row, int tile)
{
    makeCurrent(row, tile, true);
}

// The single place where the current tile changes. A position that doesn't exist is ignored. With
// reveal, list and strip scroll until the tile shows.
void PhotoGroupList::makeCurrent(int row, int tile, bool reveal)
{
    if (row < 0 || row >= m_model->rowCount() || tile < 0 ||
        tile >= static_cast<int>(m_model->groupAt(row).tiles.size()))
        return;
    // Has to come before the key changes, while currentTile() still names the tile whose ring must
    // be erased.
    updateRow(currentTile().first);
    // Set before the view's index changes, because that change calls currentChanged. With the new
    // key in place, it finds both on the same row and does nothing.
    m_currentKey = m_model->groupAt(row).tiles[static_cast<std::size_t>(tile)].key;
    // The view's own current row follows, so that its moves (Page Up and Down) start here.
    selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    if (reveal) {
        scrollTo(m_model->index(row));
        m_model->setStripOffset(row, stripOffsetShowing(rowGeometry(row), tile));
    }
    updateRow(row);
    announceCurrentTile();
}

void PhotoGroupList::updateRow(int row)
{
    if (row >= 0 && row < m_model->rowCount())
        viewport()->update(visualRect(m_model->index(row)));
}

void PhotoGroupList::announceCurrentTile()
{
    const auto [row, tile] = currentTile();
    // Announced only while the list has the focus; focusInEvent makes up for it when the focus
    // arrives.
    if (row < 0 || !hasFocus() || !QAccessible::isActive())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(m_model->tileNumber(row, tile));
    QAccessible::updateAccessibility(&focus);
}

void PhotoGroupList::keyPressEvent(QKeyEvent *event)
{
    const auto [row, tile] = currentTile();
    if (row < 0)
        return QListView::keyPressEvent(event);
    // Control turns Home and End from the ends of the strip into the ends of the list.
    const bool wholeList = event->modifiers() & Qt::ControlModifier;
    PhotoTileMove move;
    switch (event->key()) {
    case Qt::Key_Left:
        move = PhotoTileMove::left;
        break;
    case Qt::Key_Right:
        move = PhotoTileMove::right;
        break;
    case Qt::Key_Up:
        move = PhotoTileMove::up;
        break;
    case Qt::Key_Down:
        move = PhotoTileMove::down;
        break;
    case Qt::Key_Home:
        move = wholeList ? PhotoTileMove::listStart : PhotoTileMove::stripStart;
        break;
    case Qt::Key_End:
        move = wholeList ? PhotoTileMove::listEnd : PhotoTileMove::stripEnd;
        break;
    case Qt::Key_Space:
        m_model->toggleTile(row, tile);
        return event->accept();
    default:
        // Page Up, Page Down and typed letters go to the view, whose move to another row comes
        // back through currentChanged.
        return QListView::keyPressEvent(event);
    }
    const auto [toRow, toTile] = movedPhotoTile(tileCounts(*m_model), {row, tile}, move);
    // Called even if the move ended on the same tile, which scrolls it back into view if it had
    // been scrolled away.
    setCurrentTile(toRow, toTile);
    event->accept();
}

void PhotoGroupList::focusInEvent(QFocusEvent *event)
{
    // The view would otherwise make its first row current after new groups.
    if (const int row = currentTile().first; row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    QListView::focusInEvent(event);
    // Draws the ring, which depends on the focus and so isn't there before this event.
    updateRow(currentTile().first);
    announceCurrentTile();
}

void PhotoGroupList::focusOutEvent(QFocusEvent *event)
{
    QListView::focusOutEvent(event);
    // Repaints without the ring now that the focus is gone.
    updateRow(currentTile().first);
}

void PhotoGroupList::currentChanged(const QModelIndex &current, const QModelIndex &)
{
    // The current tile is ours; the view's own moves to another row (Page Up and Down, typing
    // a heading) carry it there at the same place in the strip, or the strip's last tile.
    const auto [row, tile] = currentTile();
    // An equal row is the echo of makeCurrent's own change, and an invalid index comes when the
    // model is reset; neither may move the current tile.
    if (!current.isValid() || row < 0 || current.row() == row)
        return;
    const int count = static_cast<int>(m_model->groupAt(current.row()).tiles.size());
    // A group without tiles can't take the current tile, which then stays where it was. The base
    // version isn't called; setCurrentTile does the scrolling and the announcement.
    if (count > 0)
        setCurrentTile(current.row(), std::min(tile, count - 1));
}

PhotoGroupGeometry PhotoGroupList::rowGeometry(int row) const
{
    return m_delegate->geometry(visualRect(m_model->index(row)), row);
}

std::pair<int, int> PhotoGroupList::tileAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {-1, -1};
    const PhotoGroupGeometry parts = rowGeometry(index.row());
    // Heading, indicator and side padding don't belong to any tile. The test also leaves out
    // tiles, or parts of them, that are scrolled out of the strip.
    if (!parts.strip.contains(point))
        return {-1, -1};
    for (std::size_t i = 0; i < parts.tiles.size(); ++i) {
        const PhotoTileGeometry &at = parts.tiles[i];
        if (at.thumbnail.united(at.size).contains(point))
            return {index.row(), static_cast<int>(i)};
    }
    return {-1, -1};
}

std::pair<int, int> PhotoGroupList::checkboxAt(const QPoint &point) const
{
    // The checkbox lies within its tile's thumbnail.
    const auto [row, tile] = tileAt(point);
    if (row >= 0 && rowGeometry(row).tiles[static_cast<std::size_t>(tile)].checkbox.contains(point))
        return {row, tile};
    return {-1, -1};
}

void PhotoGroupList::mousePressEvent(QMouseEvent *event)
{
    // Each press starts afresh, in case an earlier one never got its release.
    m_pressedBox = {-1, -1};
    m_draggedRow = -1;
    if (event->button() != Qt::LeftButton)
        return QListView::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    if (const QModelIndex index = indexAt(point); index.isValid()) {
        const PhotoGroupGeometry parts = rowGeometry(index.row());
        // The indicator is thin, so the gaps above and below it count as well. The widened area
        // ends where the strip begins and so takes no clicks from the tiles.
        if (parts.track.adjusted(0, -indicatorGap, 0, indicatorGap).contains(point)) {
            m_draggedRow = index.row();
            // A press on the track brings the thumb's centre to the pointer at once, and dragging
            // continues from there.
            m_model->setStripOffset(m_draggedRow, stripOffsetForThumbAt(parts, point.x()));
            return event->accept();
        }
    }
    if (const auto [row, tile] = tileAt(point); row >= 0) {
        // Nothing scrolls under the pointer: the release must find the same checkbox.
        setFocus(Qt::MouseFocusReason);
        makeCurrent(row, tile, false);
        // Stays {-1, -1} if the press hit the tile outside its checkbox; such a click makes the
        // tile current without ticking it.
        m_pressedBox = checkboxAt(point);
        return event->accept();
    }
    QListView::mousePressEvent(event);
}

void PhotoGroupList::mouseMoveEvent(QMouseEvent *event)
{
    // Only x matters, so the drag goes on when the pointer strays above or below the row.
    if (m_draggedRow >= 0) {
        const PhotoGroupGeometry parts = rowGeometry(m_draggedRow);
        m_model->setStripOffset(m_draggedRow,
                                stripOffsetForThumbAt(parts, event->position().toPoint().x()));
        return event->accept();
    }
    // Keeps the view from starting its own drag handling while a checkbox is held.
    if (m_pressedBox.first >= 0)
        return event->accept();
    QListView::mouseMoveEvent(event);
}

void PhotoGroupList::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_draggedRow >= 0) {
        m_draggedRow = -1;
        return event->accept();
    }
    const std::pair<int, int> pressed = std::exchange(m_pressedBox, {-1, -1});
    if (pressed.first >= 0) {
        // The tick changes on release and only over the checkbox that was pressed, so sliding off
        // before letting go cancels it.
        if (event->button() == Qt::LeftButton &&
            checkboxAt(event->position().toPoint()) == pressed) {
            m_model->toggleTile(pressed.first, pressed.second);
        }
        return event->accept();
    }
    QListView::mouseReleaseEvent(event);
}

// Qt sends this in place of the second press, so without it the second release would find no
// pressed checkbox.
void PhotoGroupList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click on a checkbox is a second tick, not an edit.
    mousePressEvent(event);
}

void PhotoGroupList::wheelEvent(QWheelEvent *event)
{
    // Touchpads report pixels, which are used as they are. A plain wheel reports angles, and its
    // usual notch of 120 becomes 60 px.
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
    // Shift turns an ordinary wheel sideways; a device that already scrolls sideways is left
    // alone.
    if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    const QModelIndex index = indexAt(event->position().toPoint());
    // The larger direction wins, so a mostly vertical gesture scrolls the list even over a strip.
    if (std::abs(delta.x()) > std::abs(delta.y()) && index.isValid()) {
        const PhotoGroupGeometry parts = rowGeometry(index.row());
        // Counts from the limited offset in the geometry; from a stale stored one, the first
        // movements could have no visible effect. At either end the event is still accepted and
        // the list stays put.
        m_model->setStripOffset(index.row(),
                                std::clamp(parts.offset - delta.x(), 0, parts.maxOffset));
        return event->accept();
    }
    QListView::wheelEvent(event);
}

bool PhotoGroupList::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The whole name of the photo under the pointer, which its tile may shorten.
        const auto *help = static_cast<QHelpEvent *>(event);
        if (const auto [row, tile] = tileAt(help->pos()); row >= 0) {
            QToolTip::showText(help->globalPos(),
                               m_model->groupAt(row).tiles[static_cast<std::size_t>(tile)].name,
                               viewport());
            return true;
        }
        // Away from the tiles, a name still on show would belong to the wrong place.
        QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace SorrelApp
