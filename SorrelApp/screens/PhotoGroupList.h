#pragma once

#include <filesystem>
#include <vector>

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>

namespace SorrelApp {

// One photo of a group's strip. Every text is shown as plain text.
struct PhotoTile
{
    QString key{}; // the item id's text: what the checked set and the thumbnails are keyed by
    std::filesystem::path path{};
    QString name{};
    QString size{};
    bool keeper = false; // marked KEEP; its checkbox is drawn disabled and never changes
    QString accessibleText{};

    friend bool operator==(const PhotoTile &, const PhotoTile &) = default;
};

// One group: its heading over a strip of tiles, in the order shown.
struct PhotoGroupRow
{
    QString key{}; // the group id's text
    QString title{};
    std::vector<PhotoTile> tiles{};

    friend bool operator==(const PhotoGroupRow &, const PhotoGroupRow &) = default;
};

// The fixed sizes of a group row: a tile is 140 px wide with a 140 px square thumbnail, tiles
// are 12 px apart, the heading 8 px above the strip, the text lines 4 px apart.
inline constexpr int photoTileSide = 140;

// The line heights a group row is laid out with.
struct PhotoRowMetrics
{
    int headline = 0;
    int caption = 0;
    int checkbox = 0;
};

// Where the parts of one tile are drawn.
struct PhotoTileGeometry
{
    QRect thumbnail{};
    QRect checkbox{};
    QRect keep{}; // empty unless the tile is the keeper
    QRect name{};
    QRect size{};

    friend bool operator==(const PhotoTileGeometry &, const PhotoTileGeometry &) = default;
};

// Where the parts of a group row are drawn within its rectangle, the strip scrolled by
// `offset` (clamped to 0..maxOffset). The scroll indicator (track and thumb) is empty when the
// tiles fit.
struct PhotoGroupGeometry
{
    QRect heading{};
    QRect strip{}; // the tiles are clipped to it
    std::vector<PhotoTileGeometry> tiles{};
    QRect track{};
    QRect thumb{};
    int offset = 0;
    int maxOffset = 0;

    friend bool operator==(const PhotoGroupGeometry &, const PhotoGroupGeometry &) = default;
};

// The row: 8 px above and below, 16 px at the sides; the heading, the strip of tiles in `keepers`
// order (true for the keeper), and 4 px under the strip a 6 px scroll indicator. Pure.
PhotoGroupGeometry photoGroupGeometry(const QRect &rect, const PhotoRowMetrics &metrics,
                                      const std::vector<bool> &keepers, int offset);
// The height of every group row. Pure.
int photoGroupHeight(const PhotoRowMetrics &metrics);
// The strip offset that puts the indicator's thumb centre at `x`. Pure.
int stripOffsetForThumbAt(const PhotoGroupGeometry &geometry, int x);

// The groups of a photo list, the keys of the ticked tiles, each tile's thumbnail and each
// strip's scroll offset. A thumbnail is asked for once (thumbnailWanted), when its tile is first
// drawn, and kept while its tile is listed. GUI thread.
class PhotoGroupModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Thumbnail { none, loading, loaded, failed };

    explicit PhotoGroupModel(QObject *parent = nullptr);

    // Replaces every group with one reset; thumbnails of tiles still listed are kept, strip
    // offsets of groups still listed too.
    void setGroups(std::vector<PhotoGroupRow> groups);
    const std::vector<PhotoGroupRow> &groups() const { return m_groups; }
    const PhotoGroupRow &groupAt(int row) const { return m_groups[static_cast<std::size_t>(row)]; }

    // Replaces the ticked keys; signals one change over all rows, no checkedChanged.
    void setChecked(QSet<QString> keys);
    const QSet<QString> &checked() const { return m_checked; }
    // Ticks or unticks a tile as the user does; the keeper never changes. Returns whether the
    // tile's tick changed, then signals checkedChanged.
    bool setTileChecked(int row, int tile, bool checked);

    // The row and tile of `key`, or (-1, -1).
    std::pair<int, int> tileOf(const QString &key) const;

    Thumbnail thumbnailState(const QString &key) const;
    // The image of a loaded thumbnail, or a null image.
    QImage thumbnail(const QString &key) const;
    // The tile `key` is being drawn: asks for its thumbnail the first time.
    void noteDrawn(const PhotoTile &tile);
    // A thumbnail has arrived: a null image leaves the placeholder for good.
    void setThumbnail(const QString &key, const QImage &image);

    int stripOffset(int row) const;
    void setStripOffset(int row, int offset);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

signals:
    void checkedChanged(const QString &key, bool checked);
    void thumbnailWanted(const QString &key, const std::filesystem::path &path);

private:
    void changedRow(int row);

    std::vector<PhotoGroupRow> m_groups;
    QHash<QString, std::pair<int, int>> m_tileOf;
    QSet<QString> m_checked;
    QHash<QString, Thumbnail> m_states;
    QHash<QString, QImage> m_images;
    QHash<QString, int> m_offsets; // by group key
};

// Paints the group rows of a PhotoGroupModel: headings and tiles in the design tokens, the
// placeholder until a thumbnail has arrived, and asks for the thumbnails of the tiles it draws
// inside the visible part of the list. GUI thread.
class PhotoGroupDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    PhotoGroupDelegate(PhotoGroupModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    PhotoGroupGeometry geometry(const QRect &rect, int row) const;
    const PhotoRowMetrics &metrics() const { return m_metrics; }

private:
    PhotoGroupModel *m_model;
    PhotoRowMetrics m_metrics;
};

// The vertical list of photo groups, each a heading over a strip of tiles that scrolls on its
// own: by a sideways wheel (or the wheel with Shift) over it, or by dragging its indicator. A
// click on a tile's checkbox ticks or unticks it. GUI thread.
class PhotoGroupList final : public QListView
{
    Q_OBJECT

public:
    explicit PhotoGroupList(PhotoGroupModel *model, QWidget *parent = nullptr);

    PhotoGroupModel *photoModel() const { return m_model; }
    // The geometry of the group row `row` where it is drawn now, in viewport coordinates.
    PhotoGroupGeometry rowGeometry(int row) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // The row and tile whose checkbox is at `point`, or (-1, -1).
    std::pair<int, int> checkboxAt(const QPoint &point) const;

    PhotoGroupModel *m_model;
    PhotoGroupDelegate *m_delegate;
    std::pair<int, int> m_pressedBox{-1, -1};
    int m_draggedRow = -1;
};

} // namespace SorrelApp
