#include "SorrelApp/screens/PhotoGroupList.h"

#include "SorrelApp/screens/kit/RowText.h"
#include "design-system/SRColor.h"
#include "design-system/SRRadius.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr int rowPadding = static_cast<int>(SR::SRSpacing::xs);
constexpr int sidePadding = static_cast<int>(SR::SRSpacing::md);
constexpr int headingGap = static_cast<int>(SR::SRSpacing::xs);
constexpr int tileSpacing = static_cast<int>(SR::SRSpacing::sm);
constexpr int lineGap = static_cast<int>(SR::SRSpacing::xxs);
constexpr int checkboxInset = static_cast<int>(SR::SRSpacing::xxs);
constexpr int indicatorGap = static_cast<int>(SR::SRSpacing::xxs);
constexpr int indicatorHeight = 6;
constexpr int minimumThumbWidth = 24;

int stripHeight(const PhotoRowMetrics &metrics)
{
    // The keeper's tile is the tallest: KEEP, the name and the size under the thumbnail.
    return photoTileSide + 3 * (lineGap + metrics.caption);
}

int contentWidth(std::size_t tiles)
{
    const int count = static_cast<int>(tiles);
    return count == 0 ? 0 : count * photoTileSide + (count - 1) * tileSpacing;
}

} // namespace

int photoGroupHeight(const PhotoRowMetrics &metrics)
{
    return 2 * rowPadding + metrics.headline + headingGap + stripHeight(metrics) + indicatorGap +
           indicatorHeight;
}

PhotoGroupGeometry photoGroupGeometry(const QRect &rect, const PhotoRowMetrics &metrics,
                                      const std::vector<bool> &keepers, int offset)
{
    PhotoGroupGeometry geometry;
    const int left = rect.left() + sidePadding;
    const int width = std::max(0, rect.width() - 2 * sidePadding);
    const int top = rect.top() + rowPadding;
    geometry.heading = QRect(left, top, width, metrics.headline);
    geometry.strip = QRect(left, top + metrics.headline + headingGap, width, stripHeight(metrics));
    const int content = contentWidth(keepers.size());
    geometry.maxOffset = std::max(0, content - width);
    geometry.offset = std::clamp(offset, 0, geometry.maxOffset);

    for (std::size_t i = 0; i < keepers.size(); ++i) {
        PhotoTileGeometry tile;
        const int x = left + static_cast<int>(i) * (photoTileSide + tileSpacing) - geometry.offset;
        const int y = geometry.strip.top();
        tile.thumbnail = QRect(x, y, photoTileSide, photoTileSide);
        tile.checkbox = QRect(x + photoTileSide - checkboxInset - metrics.checkbox,
                              y + checkboxInset, metrics.checkbox, metrics.checkbox);
        int line = y + photoTileSide + lineGap;
        if (keepers[i]) {
            tile.keep = QRect(x, line, photoTileSide, metrics.caption);
            line += metrics.caption + lineGap;
        }
        tile.name = QRect(x, line, photoTileSide, metrics.caption);
        tile.size = QRect(x, line + metrics.caption + lineGap, photoTileSide, metrics.caption);
        geometry.tiles.push_back(tile);
    }

    if (geometry.maxOffset > 0) {
        geometry.track =
            QRect(left, geometry.strip.bottom() + 1 + indicatorGap, width, indicatorHeight);
        const int thumbWidth = std::min(
            width, std::max(minimumThumbWidth,
                            static_cast<int>(static_cast<long long>(width) * width / content)));
        const int travel = width - thumbWidth;
        const int thumbLeft = left + static_cast<int>(static_cast<long long>(travel) *
                                                      geometry.offset / geometry.maxOffset);
        geometry.thumb = QRect(thumbLeft, geometry.track.top(), thumbWidth, indicatorHeight);
    }
    return geometry;
}

int stripOffsetForThumbAt(const PhotoGroupGeometry &geometry, int x)
{
    const int travel = geometry.track.width() - geometry.thumb.width();
    if (geometry.maxOffset <= 0 || travel <= 0)
        return 0;
    const int thumbLeft = x - geometry.thumb.width() / 2 - geometry.track.left();
    const int clamped = std::clamp(thumbLeft, 0, travel);
    return static_cast<int>(static_cast<long long>(clamped) * geometry.maxOffset / travel);
}

PhotoGroupModel::PhotoGroupModel(QObject *parent) : QAbstractListModel(parent) {}

void PhotoGroupModel::setGroups(std::vector<PhotoGroupRow> groups)
{
    beginResetModel();
    m_groups = std::move(groups);
    m_tileOf.clear();
    QHash<QString, int> offsets;
    for (std::size_t row = 0; row < m_groups.size(); ++row) {
        const PhotoGroupRow &group = m_groups[row];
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

void PhotoGroupModel::setChecked(QSet<QString> keys)
{
    m_checked = std::move(keys);
    if (!m_groups.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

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
    changedRow(row);
    emit checkedChanged(photo.key, checked);
    return true;
}

std::pair<int, int> PhotoGroupModel::tileOf(const QString &key) const
{
    return m_tileOf.value(key, {-1, -1});
}

PhotoGroupModel::Thumbnail PhotoGroupModel::thumbnailState(const QString &key) const
{
    return m_states.value(key, Thumbnail::none);
}

QImage PhotoGroupModel::thumbnail(const QString &key) const
{
    return m_images.value(key);
}

void PhotoGroupModel::noteDrawn(const PhotoTile &tile)
{
    if (m_states.contains(tile.key))
        return;
    m_states.insert(tile.key, Thumbnail::loading);
    emit thumbnailWanted(tile.key, tile.path);
}

void PhotoGroupModel::setThumbnail(const QString &key, const QImage &image)
{
    const auto [row, tile] = tileOf(key);
    if (row < 0)
        return;
    if (image.isNull()) {
        m_states.insert(key, Thumbnail::failed);
        return;
    }
    m_states.insert(key, Thumbnail::loaded);
    m_images.insert(key, image);
    changedRow(row);
}

int PhotoGroupModel::stripOffset(int row) const
{
    if (row < 0 || row >= rowCount())
        return 0;
    return m_offsets.value(m_groups[static_cast<std::size_t>(row)].key, 0);
}

void PhotoGroupModel::setStripOffset(int row, int offset)
{
    if (row < 0 || row >= rowCount() || stripOffset(row) == offset)
        return;
    m_offsets.insert(m_groups[static_cast<std::size_t>(row)].key, offset);
    changedRow(row);
}

int PhotoGroupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_groups.size());
}

QVariant PhotoGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PhotoGroupRow &group = m_groups[static_cast<std::size_t>(index.row())];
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
    m_metrics.headline = QFontMetrics(SR::SRTypography::headline()).height();
    m_metrics.caption = QFontMetrics(SR::SRTypography::caption()).height();
    m_metrics.checkbox = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
}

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
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
        visible = visible.intersected(view->viewport()->rect());
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    for (std::size_t i = 0; i < group.tiles.size(); ++i) {
        const PhotoTile &tile = group.tiles[i];
        const PhotoTileGeometry &at = parts.tiles[i];
        if (!visible.intersects(at.thumbnail.united(at.size)))
            continue;
        m_model->noteDrawn(tile);
        painter->save();
        painter->setClipRect(parts.strip);

        QPainterPath frame;
        frame.addRoundedRect(QRectF(at.thumbnail), SR::SRRadius::medium, SR::SRRadius::medium);
        const QImage image = m_model->thumbnail(tile.key);
        painter->save();
        painter->setClipPath(frame, Qt::IntersectClip);
        if (image.isNull()) {
            painter->fillRect(at.thumbnail, SR::SRColor::surface.resolve());
        } else {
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
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_HasFocus |
                       QStyle::State_Selected | QStyle::State_MouseOver);
        box.state |= m_model->checked().contains(tile.key) ? QStyle::State_On : QStyle::State_Off;
        if (tile.keeper)
            box.state &= ~QStyle::State_Enabled;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);

        drawRowLine(*painter, at.keep, SR::SRTypography::caption(), SR::SRColor::success,
                    tile.keeper ? QStringLiteral("KEEP") : QString(), Qt::ElideNone);
        drawRowLine(*painter, at.name, SR::SRTypography::caption(), SR::SRColor::textPrimary,
                    tile.name, Qt::ElideMiddle);
        drawRowLine(*painter, at.size, SR::SRTypography::caption(), SR::SRColor::textTertiary,
                    tile.size, Qt::ElideRight);
        painter->restore();
    }

    if (!parts.track.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(SR::SRColor::border.resolve());
        painter->drawRoundedRect(QRectF(parts.track), indicatorHeight / 2.0, indicatorHeight / 2.0);
        painter->setBrush(SR::SRColor::borderStrong.resolve());
        painter->drawRoundedRect(QRectF(parts.thumb), indicatorHeight / 2.0, indicatorHeight / 2.0);
    }
    painter->restore();
}

PhotoGroupList::PhotoGroupList(PhotoGroupModel *model, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new PhotoGroupDelegate(model, this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setMouseTracking(false);
    // 8 px here and 8 px inside each row: 16 px around the list and between groups.
    setViewportMargins(0, rowPadding, 0, rowPadding);
    verticalScrollBar()->setSingleStep(photoGroupHeight(m_delegate->metrics()) / 4);
    viewport()->setAutoFillBackground(false);
}

PhotoGroupGeometry PhotoGroupList::rowGeometry(int row) const
{
    return m_delegate->geometry(visualRect(m_model->index(row)), row);
}

std::pair<int, int> PhotoGroupList::checkboxAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {-1, -1};
    const PhotoGroupGeometry parts = rowGeometry(index.row());
    if (!parts.strip.contains(point))
        return {-1, -1};
    for (std::size_t i = 0; i < parts.tiles.size(); ++i) {
        if (parts.tiles[i].checkbox.contains(point))
            return {index.row(), static_cast<int>(i)};
    }
    return {-1, -1};
}

void PhotoGroupList::mousePressEvent(QMouseEvent *event)
{
    m_pressedBox = {-1, -1};
    m_draggedRow = -1;
    if (event->button() != Qt::LeftButton)
        return QListView::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    if (const QModelIndex index = indexAt(point); index.isValid()) {
        const PhotoGroupGeometry parts = rowGeometry(index.row());
        if (parts.track.adjusted(0, -indicatorGap, 0, indicatorGap).contains(point)) {
            m_draggedRow = index.row();
            m_model->setStripOffset(m_draggedRow, stripOffsetForThumbAt(parts, point.x()));
            return event->accept();
        }
    }
    m_pressedBox = checkboxAt(point);
    if (m_pressedBox.first >= 0)
        return event->accept();
    QListView::mousePressEvent(event);
}

void PhotoGroupList::mouseMoveEvent(QMouseEvent *event)
{
    if (m_draggedRow >= 0) {
        const PhotoGroupGeometry parts = rowGeometry(m_draggedRow);
        m_model->setStripOffset(m_draggedRow,
                                stripOffsetForThumbAt(parts, event->position().toPoint().x()));
        return event->accept();
    }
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
        if (event->button() == Qt::LeftButton &&
            checkboxAt(event->position().toPoint()) == pressed) {
            const PhotoTile &tile =
                m_model->groupAt(pressed.first).tiles[static_cast<std::size_t>(pressed.second)];
            m_model->setTileChecked(pressed.first, pressed.second,
                                    !m_model->checked().contains(tile.key));
        }
        return event->accept();
    }
    QListView::mouseReleaseEvent(event);
}

void PhotoGroupList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A quick second click on a checkbox is a second tick, not an edit.
    mousePressEvent(event);
}

void PhotoGroupList::wheelEvent(QWheelEvent *event)
{
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
    if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (std::abs(delta.x()) > std::abs(delta.y()) && index.isValid()) {
        const PhotoGroupGeometry parts = rowGeometry(index.row());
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
        if (const QModelIndex index = indexAt(help->pos()); index.isValid()) {
            const PhotoGroupGeometry parts = rowGeometry(index.row());
            const PhotoGroupRow &group = m_model->groupAt(index.row());
            for (std::size_t i = 0; i < parts.tiles.size(); ++i) {
                const PhotoTileGeometry &at = parts.tiles[i];
                if (parts.strip.contains(help->pos()) &&
                    at.thumbnail.united(at.size).contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), group.tiles[i].name, viewport());
                    return true;
                }
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace SorrelApp
