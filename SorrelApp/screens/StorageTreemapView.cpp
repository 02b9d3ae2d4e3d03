/*
 * Draws storage entries as a treemap of coloured tiles that can be used by mouse, keyboard and
 * assistive technology. setEntries() and a resize just mark the layout stale; the next call of
 * tiles() runs relayout(), so code that needs the rectangles must go through tiles() before it
 * touches m_tiles. Tile indices and entry indices differ, because an entry without a visible
 * rectangle has no tile: m_focused and m_pressed hold tile indices, and Tile::entry leads from
 * there into m_entries. A chosen tile leaves through activateTile() and the m_onSelect callback.
 * Accessible objects remember an entry's id and look up its tile whenever they are asked.
 */
#include "SorrelApp/screens/StorageTreemapView.h"

#include "SorrelApp/screens/TreemapLayout.h"
#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "core/StorageBreakdownEntry.h"
#include "design-system/SRTypography.h"

#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QToolTip>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr double tileRadius = 3;
constexpr int labelPadding = 6;
constexpr int labelSpacing = 2;
// Used twice: to mix a tile's fill with the background, and as the alpha of the size text.
constexpr double tileOpacity = 0.85;
// Two 5-point corner pieces side by side need 10 points, so tiles from 12 points up have room for
// them without overlap; smaller ones are drawn without corners.
constexpr int smallTile = 12;

// The position in this array is the palette index that TileArt's arrays share. Those arrays have 5
// places too, so a longer palette needs them enlarged with it.
const std::array<const SR::DynamicColor *, 5> &cellPalette()
{
    static const std::array<const SR::DynamicColor *, 5> palette{
        &SR::SRColor::accent, &SR::SRColor::info, &SR::SRColor::success, &SR::SRColor::warning,
        &SR::SRColor::danger};
    return palette;
}

// The palette index of a tile for `seed`. std::size_t is unsigned: every hash value gives a
// valid index.
std::size_t treemapCellIndex(std::string_view seed)
{
    // Equal seeds give equal colours within one run of the program; std::hash does not promise the
    // same value in the next run.
    return std::hash<std::string_view>{}(seed) % cellPalette().size();
}

// A tile's corner pieces come from one drawn tile this many pixels on a side each way: the
// rounding and the antialiasing of the border reach no further in.
constexpr int cornerSize = 5;

// What the tiles of one appearance at one device pixel ratio are painted with, made once.
struct TileArt
{
    QColor background;
    std::array<QColor, 5> fill;
    std::array<QColor, 5> label;
    // Per palette colour, a whole tile of 2 × cornerSize + 2 points drawn the plain way (a
    // rounded rectangle with its border), whose corners are copied onto every tile. Null when
    // the ratio is not a whole number: then tile edges fall between device pixels in varying
    // ways and each tile is drawn the plain way.
    std::array<QImage, 5> model;
};

// A tile drawn the plain way: a rounded rectangle of `fill`, its 1-point border in `border`
// drawn inside its edge.
void drawRoundedTile(QPainter &painter, const QRect &rect, const QColor &fill, const QColor &border)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    // A 1-point pen is centred on its path, so the path is moved in by half a point. For a
    // rectangle 20 wide it runs from 0.5 to 19.5, and the stroke covers 0 to 1 and 19 to 20,
    // staying inside the tile.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), tileRadius, tileRadius);
    // Switched off again because the caller goes on with plain fills that rely on sharp edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

// Looks for art made earlier for this appearance and ratio and makes it on the first request; the
// list is kept until the program ends. It has no lock, so calls belong on the GUI thread, where
// paintEvent() runs.
const TileArt &tileArt(SR::Appearance appearance, qreal ratio)
{
    struct Made
    {
        SR::Appearance appearance;
        qreal ratio;
        TileArt art;
    };
    // A deque keeps the art it hands out where it is while more is made.
    static std::deque<Made> made;
    for (const Made &one : made) {
        if (one.appearance == appearance && one.ratio == ratio)
            return one.art;
    }
    TileArt art;
    art.background = SR::SRColor::background.resolve(appearance);
    // Ratios of 1 and 2 pass; 1.5 fails, as its floor is 1. In that case the fill and label
    // colours are still computed and only the model images stay null.
    const bool wholeRatio = ratio >= 1 && ratio == std::floor(ratio);
    for (std::size_t i = 0; i < cellPalette().size(); ++i) {
        art.fill[i] = treemapTileFill(*cellPalette()[i], appearance);
        art.label[i] = treemapLabelColor(art.fill[i]);
        if (!wholeRatio)
            continue;
        // Two corners and 2 points between them make 12 points a side, which is 24 pixels at a
        // ratio of 2.
        constexpr int side = 2 * cornerSize + 2;
        const int pixels = static_cast<int>(side * ratio);
        QImage model(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens the image, so that drawRoundedTile() can work in points
        // while the image holds device pixels.
        model.setDevicePixelRatio(ratio);
        // A new QImage has undefined contents. The background colour must be there first, since it
        // shows outside the rounding and is copied onto the tiles along with the corners.
        model.fill(art.background);
        QPainter painter(&model);
        drawRoundedTile(painter, QRect(0, 0, side, side), art.fill[i], art.background);
        // The painter has to let go of the image before it is moved into the art.
        painter.end();
        art.model[i] = std::move(model);
    }
    made.push_back({appearance, ratio, std::move(art)});
    return made.back().art;
}

// Paints one tile of palette colour `colour` over the background: a rounded rectangle with a
// border of the background's colour. Its straight edges are the background already there, its
// inside one opaque fill, and its four corners copies from the model tile.
void paintTile(QPainter &painter, const QRect &rect, const TileArt &art, std::size_t colour)
{
    // The point left out on each side keeps the background visible, and that is the tile's border.
    const QRect inside = rect.adjusted(1, 1, -1, -1);
    if (std::min(rect.width(), rect.height()) < smallTile) {
        // Corners of 3 points are lost on a tile this small: a plain rectangle looks the same.
        painter.fillRect(inside, art.fill[colour]);
        return;
    }
    const QImage &model = art.model[colour];
    if (model.isNull()) {
        drawRoundedTile(painter, rect, art.fill[colour], art.background);
        return;
    }
    painter.fillRect(inside, art.fill[colour]);
    const qreal ratio = model.devicePixelRatio();
    // Where the right and bottom corners start in the model, in image pixels: at a ratio of 2 the
    // model is 24 wide and a corner 10, so they start at 14.
    const int far = model.width() - static_cast<int>(cornerSize * ratio);
    const QSize corner(cornerSize, cornerSize);
    const QSizeF cornerPixels = QSizeF(corner) * ratio;
    // QRect::bottomRight() is the last point inside the rectangle, hence cornerSize - 1. With a
    // last column of 19 the corner starts at 15 and covers 15 to 19.
    const QPoint rightBottom = rect.bottomRight() - QPoint(cornerSize - 1, cornerSize - 1);
    const std::pair<QPoint, QPointF> corners[] = {
        {rect.topLeft(), {0, 0}},
        {{rightBottom.x(), rect.top()}, {static_cast<qreal>(far), 0}},
        {{rect.left(), rightBottom.y()}, {0, static_cast<qreal>(far)}},
        {rightBottom, {static_cast<qreal>(far), static_cast<qreal>(far)}},
    };
    // The corners go on after the fill, because their background-coloured pixels are what cuts the
    // fill's square corners round.
    for (const auto &[target, source] : corners)
        painter.drawImage(QRectF(target, corner), model, QRectF(source, cornerPixels));
}

QFont sizeFont()
{
    QFont font = SR::SRTypography::caption();
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

// One tile to assistive technology: a button named after its entry, its size as the value,
// pressing it selects the entry. It follows its entry, not a position, across layouts.
class TreemapTileAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    TreemapTileAccessible(StorageTreemapView *view, SorrelCore::Uuid entryID)
        : m_view(view), m_entryID(entryID)
    {}

    // Turns false once the view is gone or the entry has no tile, for example after other entries
    // were set or when its tile became too small to lay out.
    bool isValid() const override { return tileIndex().has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override
    {
        const auto tile = tileIndex();
        if (!tile)
            return {};
        // Two steps: the tile index gives a Tile, and its `entry` field gives the position in the
        // entries.
        const auto &entry = m_view->entries()[m_view->tiles()[*tile].entry];
        switch (kind) {
        case QAccessible::Name:
            return QString::fromUtf8(entry.name());
        case QAccessible::Value:
            return byteText(entry.sizeBytes);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        const auto tile = tileIndex();
        if (!tile)
            return {};
        const QRect local = m_view->tiles()[*tile].rect;
        // Assistive technology works in screen coordinates, while tiles are kept in the widget's
        // own.
        return QRect(m_view->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        const auto tile = tileIndex();
        // The leading test on `tile` is needed: with no tile and no focused tile, two empty
        // optionals would compare equal.
        state.focused = tile && m_view->hasFocus() && m_view->focusedTile() == tile;
        state.invisible = !tile;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The caller receives a bare void pointer, so the cast to the action interface must happen
        // here; with two base classes that part of the object can lie at another address than
        // `this`.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // The index is looked up at the moment of the press, so the action reaches the right entry
        // even when the layout changed since the object was made.
        if (const auto tile = tileIndex(); tile && name == pressAction())
            m_view->activateTile(*tile);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // Searches the current tiles for the entry's id, a linear walk for each query. tiles() may lay
    // out anew on the way, so the index must be used at once and not stored.
    std::optional<std::size_t> tileIndex() const
    {
        if (!m_view)
            return std::nullopt;
        const auto &tiles = m_view->tiles();
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            if (m_view->entries()[tiles[i].entry].id == m_entryID)
                return i;
        }
        return std::nullopt;
    }

    // Becomes null when the view is destroyed, which the methods here test before they use it.
    QPointer<StorageTreemapView> m_view;
    SorrelCore::Uuid m_entryID;
};

// The treemap to assistive technology: a group whose children are its tiles.
class TreemapAccessible final : public QAccessibleWidget
{
public:
    explicit TreemapAccessible(StorageTreemapView *view)
        : QAccessibleWidget(view, QAccessible::Grouping)
    {}
    // The tile objects belong to no QObject that would end them, so those registered in child()
    // are deleted here by their ids.
    ~TreemapAccessible() override
    {
        for (const auto &[entry, id] : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return static_cast<int>(view()->tiles().size()); }
    // Makes a tile's object on the first request and finds it again by entry id afterwards. The
    // same entry therefore keeps one object while its index changes with the layout.
    QAccessibleInterface *child(int index) const override
    {
        const auto &tiles = view()->tiles();
        if (index < 0 || static_cast<std::size_t>(index) >= tiles.size())
            return nullptr;
        const SorrelCore::Uuid entry =
            view()->entries()[tiles[static_cast<std::size_t>(index)].entry].id;
        auto found = m_children.find(entry);
        if (found == m_children.end()) {
            const QAccessible::Id id =
                QAccessible::registerAccessibleInterface(new TreemapTileAccessible(view(), entry));
            found = m_children.emplace(entry, id).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            // Comparing pointers works because child() returns the registered object for an entry
            // rather than a new one. The walk also creates objects for tiles not asked for before.
            if (this->child(i) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = view()->mapFromGlobal(QPoint(x, y));
        const auto &tiles = view()->tiles();
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            if (tiles[i].rect.contains(local))
                return child(static_cast<int>(i));
        }
        return nullptr;
    }

private:
    // The cast holds because the constructor accepts nothing but a StorageTreemapView.
    StorageTreemapView *view() const { return static_cast<StorageTreemapView *>(widget()); }

    // Mutable because child() is const in Qt's interface but has to remember the objects it
    // registers.
    mutable std::unordered_map<SorrelCore::Uuid, QAccessible::Id> m_children;
};

QAccessibleInterface *treemapAccessibleFactory(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<StorageTreemapView *>(object))
        return new TreemapAccessible(view);
    // Null tells Qt that this factory does not handle the object, so that it goes on looking
    // elsewhere.
    return nullptr;
}

} // namespace

const SR::DynamicColor &treemapCellToken(std::string_view seed)
{
    return *cellPalette()[treemapCellIndex(seed)];
}

// Computes the colour that a translucent tile over the background would have, as one opaque
// colour. With an opaque token the share is 0.85: a channel of 200 over 100 gives 200 × 0.85 + 100
// × 0.15 = 185.
QColor treemapTileFill(const SR::DynamicColor &token, SR::Appearance appearance)
{
    const QColor over = token.resolve(appearance);
    const QColor under = SR::SRColor::background.resolve(appearance);
    const double opacity = over.alphaF() * tileOpacity;
    const auto mix = [opacity](int top, int bottom) {
        return static_cast<int>(std::lround(top * opacity + bottom * (1 - opacity)));
    };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

QColor treemapLabelColor(const QColor &fill)
{
    const QColor light(Qt::white);
    // Taken from the light appearance whatever the current one is, so the choice between dark and
    // white depends on the fill alone. Equal contrast goes to white.
    const QColor dark = SR::SRColor::textPrimary.resolve(SR::Appearance::light);
    return SR::contrastRatio(dark, fill) > SR::contrastRatio(light, fill) ? dark : light;
}

TreemapTileLabels treemapTileLabels(const QSize &tileSize)
{
    // The limits are exclusive: 45 × 29 shows the name, 44 × 100 nothing. The size line needs the
    // name as well as a height above 44, so 100 × 44 shows the name alone and 100 × 45 both.
    const bool name = tileSize.width() > 44 && tileSize.height() > 28;
    return {.name = name, .size = name && tileSize.height() > 44};
}

QString treemapTileToolTip(const SorrelCore::StorageBreakdownEntry &entry)
{
    return QString::fromUtf8(entry.name()) + QStringLiteral(" — ") + byteText(entry.sizeBytes);
}

StorageTreemapView::StorageTreemapView(QWidget *parent)
    : QWidget(parent),
      m_entries(std::make_shared<const std::vector<SorrelCore::StorageBreakdownEntry>>())
{
    // A static local is initialised once, so the factory is installed by the first view and not
    // again by later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&treemapAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // paintEvent covers everything it is asked to paint, background included.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("Storage treemap"));
}

StorageTreemapView::~StorageTreemapView() = default;

void StorageTreemapView::setEntries(std::vector<SorrelCore::StorageBreakdownEntry> entries)
{
    setEntries(
        std::make_shared<const std::vector<SorrelCore::StorageBreakdownEntry>>(std::move(entries)));
}

void StorageTreemapView::setEntries(
    std::shared_ptr<const std::vector<SorrelCore::StorageBreakdownEntry>> entries)
{
    // A null pointer becomes an empty vector, which lets the other methods dereference m_entries
    // unchecked.
    m_entries = entries ? std::move(entries)
                        : std::make_shared<const std::vector<SorrelCore::StorageBreakdownEntry>>();
    m_stale = true;
    // Both are indices into the old tiles and could point at a different entry after the change,
    // so the focus and a press in progress are dropped. Without this, a release could open an
    // entry that was not pressed.
    m_focused.reset();
    m_pressed.reset();
    update();
}

// Const although it may lay out: the tiles are a cache of the entries and the widget's size.
// Several changes in a row cost one layout, made when the tiles are next needed.
const std::vector<StorageTreemapView::Tile> &StorageTreemapView::tiles() const
{
    if (m_stale)
        relayout();
    return m_tiles;
}

void StorageTreemapView::relayout() const
{
    const auto &entries = *m_entries;
    std::vector<double> values;
    values.reserve(entries.size());
    for (const auto &entry : entries)
        values.push_back(static_cast<double>(entry.sizeBytes));
    // The layout by position: the same rectangles as treemapLayout's by id, without a table of
    // ids for a folder of many children.
    const auto rects = treemapLayoutInOrder(
        values, {0, 0, static_cast<double>(width()), static_cast<double>(height())});
    m_tiles.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry gets no tile when the layout gives it no rectangle or when the rectangle does
        // not survive the conversion to pixels. If that befalls the second of three entries, tile
        // 0 holds entry 0 and tile 1 holds entry 2.
        if (!rects[i])
            continue;
        if (const auto pixels = treemapPixelRect(*rects[i]))
            m_tiles.push_back({i, *pixels});
    }
    m_stale = false;
}

// Returns a position in the entries, not a tile index, so the result must not be given to
// activateTile() or setFocusedTile().
std::optional<std::size_t> StorageTreemapView::entryAt(const QPoint &point) const
{
    for (const Tile &tile : tiles()) {
        if (tile.rect.contains(point))
            return tile.entry;
    }
    return std::nullopt;
}

void StorageTreemapView::activateTile(std::size_t tile)
{
    // The call of tiles() also brings m_tiles up to date, which the direct access below relies on.
    // An index past the end is ignored, as is a press while no callback is set.
    if (tile >= tiles().size() || !m_onSelect)
        return;
    // The callback may replace the entries; hand it a copy.
    const SorrelCore::StorageBreakdownEntry entry = (*m_entries)[m_tiles[tile].entry];
    m_onSelect(entry);
}

bool StorageTreemapView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // A point that hits no tile hides the tooltip, so that the text of the last tile does not
        // linger there.
        if (const auto entry = entryAt(help->pos()))
            QToolTip::showText(help->globalPos(), treemapTileToolTip((*m_entries)[*entry]), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void StorageTreemapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The rectangles depend on the widget's size; they are computed again at the next tiles() call
    // and not once per resize event.
    m_stale = true;
}

void StorageTreemapView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const SR::Appearance appearance = SR::currentAppearance();
    // The ratio is asked of the engine's device because Qt redirects a widget's painting, to a
    // backing store or, for a grab, to a pixmap. The model images have to match the pixels really
    // written.
    const TileArt &art =
        tileArt(appearance, painter.paintEngine()->paintDevice()->devicePixelRatio());
    // The view paints its own background, the colour that separates the tiles, so that every
    // tile is an opaque fill: opaque fills are plain memory fills, where translucent ones are
    // blended row by row.
    const QRegion &exposed = event->region();
    for (const QRect &part : exposed)
        painter.fillRect(part, art.background);

    const QFont nameFont = SR::SRTypography::caption();
    const QFont bytesFont = sizeFont();
    const int nameHeight = QFontMetrics(nameFont).height();
    const auto &shown = tiles();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Tile &tile = shown[i];
        // Tiles outside the exposed region are skipped, so moving the focus ring repaints the
        // tiles concerned and not the whole map.
        if (!exposed.intersects(tile.rect))
            continue;
        const auto &entry = (*m_entries)[tile.entry];
        // Hashing the name rather than the id keeps an entry's colour when a new listing brings
        // the same name again.
        const std::size_t colour = treemapCellIndex(entry.name());
        paintTile(painter, tile.rect, art, colour);

        const TreemapTileLabels labels = treemapTileLabels(tile.rect.size());
        if (labels.name) {
            // The padding comes off every side: a tile of 50 × 30 leaves 38 × 18 for text.
            const QRect text =
                tile.rect.adjusted(labelPadding, labelPadding, -labelPadding, -labelPadding);
            painter.setPen(art.label[colour]);
            painter.setFont(nameFont);
            painter.drawText(
                QRect(text.left(), text.top(), text.width(), nameHeight),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                elideText(QString::fromUtf8(entry.name()), nameFont, Qt::ElideRight, text.width()));
            if (labels.size) {
                QColor faded = art.label[colour];
                faded.setAlphaF(static_cast<float>(tileOpacity));
                painter.setPen(faded);
                painter.setFont(bytesFont);
                // The size line starts below the name line and its gap of 2, and its height is
                // reduced by the same amount, so the rectangle ends at the bottom padding.
                painter.drawText(
                    QRect(text.left(), text.top() + nameHeight + labelSpacing, text.width(),
                          text.height() - nameHeight - labelSpacing),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    elideText(byteText(entry.sizeBytes), bytesFont, Qt::ElideRight, text.width()));
            }
        }
        if (m_focused == i && hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(SR::SRColor::textPrimary.resolve(appearance), 2));
            // An inset of 1.5 with a pen of 2 puts the ring between 0.5 and 2.5 points from the
            // tile's edge. It must stay inside the tile, since setFocusedTile() repaints just the
            // tile's rectangle when the ring leaves.
            painter.drawRoundedRect(QRectF(tile.rect).adjusted(1.5, 1.5, -1.5, -1.5), tileRadius,
                                    tileRadius);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
}

void StorageTreemapView::mousePressEvent(QMouseEvent *event)
{
    // Cleared before the button is examined, so pressing another button during a left press
    // cancels the pending click.
    m_pressed.reset();
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPoint point = event->position().toPoint();
    const auto &shown = tiles();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].rect.contains(point)) {
            m_pressed = i;
            setFocusedTile(i);
            return;
        }
    }
}

void StorageTreemapView::mouseReleaseEvent(QMouseEvent *event)
{
    // Takes the pressed tile and clears it in one step, so that the press is used up whichever way
    // this method returns.
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed)
        return QWidget::mouseReleaseEvent(event);
    // A click is a press and a release on the same tile.
    if (*pressed < tiles().size() && m_tiles[*pressed].rect.contains(event->position().toPoint()))
        activateTile(*pressed);
}

void StorageTreemapView::keyPressEvent(QKeyEvent *event)
{
    const std::size_t count = tiles().size();
    // An empty map passes its keys on, and the code below may then count on count - 1 not wrapping
    // around.
    if (count == 0)
        return QWidget::keyPressEvent(event);
    const std::size_t current = m_focused.value_or(0);
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        // The arrows follow the tiles' order, not their positions on screen. Without a focused
        // tile this goes to tile 0; on the last one, say 4 of 5, min(5, 4) stays there instead of
        // wrapping.
        setFocusedTile(m_focused ? std::min(current + 1, count - 1) : 0);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // The indices are unsigned, so 0 - 1 would become a huge number; the first tile keeps the
        // focus instead.
        setFocusedTile(current == 0 ? 0 : current - 1);
        return;
    case Qt::Key_Home:
        setFocusedTile(0);
        return;
    case Qt::Key_End:
        setFocusedTile(count - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focused)
            activateTile(*m_focused);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void StorageTreemapView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Gives keyboard users a starting tile when none was focused. A tile focused earlier is kept
    // and gets its ring back.
    if (!m_focused && !tiles().empty())
        setFocusedTile(0);
    // The ring is drawn only while the widget has the focus, so a tile kept from before needs a
    // repaint even though m_focused did not change.
    update();
}

void StorageTreemapView::setFocusedTile(std::optional<std::size_t> tile)
{
    // Only the tiles that gain and lose the focus ring are painted again.
    const auto &shown = tiles();
    // This needs the old value of m_focused, so the assignment comes after the loop. The old index
    // is range-checked because a resize can shrink the number of tiles.
    for (const auto changed : {m_focused, tile}) {
        if (changed && *changed < shown.size())
            update(shown[*changed].rect);
    }
    m_focused = tile;
    if (tile && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        // The event is sent for the view, and this number is the index that
        // TreemapAccessible::child() understands, which is why it has to be a tile index.
        focus.setChild(static_cast<int>(*tile));
        QAccessible::updateAccessibility(&focus);
    }
}

} // namespace SorrelApp
