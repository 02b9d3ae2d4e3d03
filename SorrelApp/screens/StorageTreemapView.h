#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"
#include "design-system/SRColor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>
#include <QWidget>

namespace SorrelApp {

// The fill of a tile for `seed` (an entry's name): one of accent, info, success, warning and
// danger, picked by a hash of the text, so that equal names get equal colours. Pure.
const SorrelDesignSystem::DynamicColor &treemapCellToken(std::string_view seed);

// The opaque colour a tile of `token` shows in `appearance`: the token at 0.85 opacity over the
// background. Pure.
QColor treemapTileFill(const SorrelDesignSystem::DynamicColor &token,
                       SorrelDesignSystem::Appearance appearance);

// The colour of the labels on a tile of `fill`: white, or the dark text colour where that
// contrasts more with the fill. Pure.
QColor treemapLabelColor(const QColor &fill);

// What a tile of size `tileSize` shows: the name when wider than 44 and higher than 28, and the
// size under it when also higher than 44.
struct TreemapTileLabels
{
    bool name = false;
    bool size = false;

    friend bool operator==(const TreemapTileLabels &, const TreemapTileLabels &) = default;
};
TreemapTileLabels treemapTileLabels(const QSize &tileSize);

// The tool tip of a tile: the name, " — " and the size as byte text. Pure.
QString treemapTileToolTip(const SorrelCore::StorageBreakdownEntry &entry);

// The children of one folder as a squarified treemap: one rounded tile per entry with a
// positive size, in the order given, filling the widget. A click on a tile, or Return or Space
// on the focused tile (the arrow keys move the focus), calls the select callback with the
// entry, whatever kind of entry it is. Each tile is an accessible button named after its
// entry. GUI thread.
class StorageTreemapView final : public QWidget
{
    Q_OBJECT

public:
    using SelectCallback = std::function<void(const SorrelCore::StorageBreakdownEntry &)>;

    explicit StorageTreemapView(QWidget *parent = nullptr);
    ~StorageTreemapView() override;

    void setEntries(std::vector<SorrelCore::StorageBreakdownEntry> entries);
    // The same, for entries that others hold too: the view keeps them without a copy.
    void setEntries(std::shared_ptr<const std::vector<SorrelCore::StorageBreakdownEntry>> entries);
    const std::vector<SorrelCore::StorageBreakdownEntry> &entries() const { return *m_entries; }
    void setOnSelect(SelectCallback onSelect) { m_onSelect = std::move(onSelect); }

    // The drawn tiles in entry order: each entry's index and its pixel rectangle.
    struct Tile
    {
        std::size_t entry = 0;
        QRect rect{};
    };
    const std::vector<Tile> &tiles() const;
    // The entry index of the tile under `point`, or nullopt.
    std::optional<std::size_t> entryAt(const QPoint &point) const;
    // The index into tiles() of the focused tile, or nullopt.
    std::optional<std::size_t> focusedTile() const { return m_focused; }

    // Calls the select callback for the tile `tile` (an index into tiles()).
    void activateTile(std::size_t tile);

    QSize sizeHint() const override { return {480, 320}; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void relayout() const;
    void setFocusedTile(std::optional<std::size_t> tile);

    std::shared_ptr<const std::vector<SorrelCore::StorageBreakdownEntry>> m_entries;
    SelectCallback m_onSelect;
    // The layout of the current entries and size, made when first needed after a change.
    mutable std::vector<Tile> m_tiles;
    mutable bool m_stale = true;
    std::optional<std::size_t> m_focused;
    std::optional<std::size_t> m_pressed;
};

} // namespace SorrelApp
