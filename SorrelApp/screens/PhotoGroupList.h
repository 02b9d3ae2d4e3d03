#pragma once

#include <filesystem>
#include <utility>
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
// The strip offset nearest to the current one that shows the whole of tile `tile`. Pure.
int stripOffsetShowing(const PhotoGroupGeometry &geometry, int tile);

// A keyboard move of the current tile.
enum class PhotoTileMove { left, right, up, down, stripStart, stripEnd, listStart, listEnd };
// Where the current tile (row, tile) goes, given each group's number of tiles: left and right
// within its strip, stopping at either end; up and down to the nearest group with tiles, at the
// same place in the strip or its last tile; to either end of the strip or of the whole list.
// (-1, -1) when no group has a tile; a current tile that is not listed counts as the first
// one. Pure.
std::pair<int, int> movedPhotoTile(const std::vector<int> &tileCounts, std::pair<int, int> from,
                                   PhotoTileMove move);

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
    // Ticks an unticked tile or unticks a ticked one, as setTileChecked does.
    bool toggleTile(int row, int tile);

    // The row and tile of `key`, or (-1, -1).
    std::pair<int, int> tileOf(const QString &key) const;
    // Tiles counted over every group's strip in order: how many, where a tile stands among
    // them, and the row and tile at such a number ((-1, -1) when out of range).
    int tileCount() const { return m_tileCount; }
    int tileNumber(int row, int tile) const;
    std::pair<int, int> tileAtNumber(int number) const;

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
    std::vector<int> m_firstTile; // by row: the number of its first tile
    int m_tileCount = 0;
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
// click on a tile's checkbox ticks or unticks it and makes it the current tile. The keyboard
// moves the current tile (arrows, Home and End, with Ctrl to either end of the list), scrolling
// it into view, and Space ticks or unticks it; the current tile carries a focus ring while the
// list has the focus. To assistive technology each tile is a check box child of the list, named
// by its accessible text, the current one being the focus child. GUI thread.
class PhotoGroupList final : public QListView
{
    Q_OBJECT

public:
    explicit PhotoGroupList(PhotoGroupModel *model, QWidget *parent = nullptr);

    PhotoGroupModel *photoModel() const { return m_model; }
    // The geometry of the group row `row` where it is drawn now, in viewport coordinates.
    PhotoGroupGeometry rowGeometry(int row) const;

    // The row and tile the keyboard acts on: the last one moved to or clicked while it is
    // listed, else the first tile of the first group; (-1, -1) when no tile is listed.
    std::pair<int, int> currentTile() const;
    // Makes the tile current and scrolls it into view; ignored when no such tile is listed.
    void setCurrentTile(int row, int tile);
    // The row and tile drawn at `point` (viewport coordinates), or (-1, -1).
    std::pair<int, int> tileAt(const QPoint &point) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // The row and tile whose checkbox is at `point`, or (-1, -1).
    std::pair<int, int> checkboxAt(const QPoint &point) const;
    void makeCurrent(int row, int tile, bool reveal);
    void updateRow(int row);
    void announceCurrentTile();

    PhotoGroupModel *m_model;
    PhotoGroupDelegate *m_delegate;
    std::pair<int, int> m_pressedBox{-1, -1};
    int m_draggedRow = -1;
    QString m_currentKey; // the current tile's key, kept across new groups while it is listed
};

} // namespace SorrelApp
