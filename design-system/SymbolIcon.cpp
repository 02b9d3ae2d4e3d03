#include "design-system/SymbolIcon.h"

#include "design-system/SparklesGlyph.h"

#include <array>
#include <map>
#include <tuple>

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>

namespace SorrelDesignSystem {

namespace {

// Chosen by shape from Adwaita 43's symbolic icons; where Adwaita has no icon of the same
// object, the nearest idea (see the comments).
constexpr std::array<SymbolMapping, 35> mappings{{
    {"square.grid.2x2", "view-grid"},
    {"sparkle.magnifyingglass", "system-search"},
    {"trash.circle", "user-trash-full"},
    {"doc.on.doc", "edit-copy"},
    {"photo.on.rectangle.angled", "image-x-generic"},
    {"app.badge.checkmark", "application-x-executable"}, // an application, without the badge
    {"trash", "user-trash"},
    {"doc.badge.clock", "document-open-recent"},
    {"arrow.down.circle", "folder-download"},
    {"hammer", "preferences-system"}, // crossed tools
    {"ladybug", "mail-mark-junk"},    // no bug: the stop sign of unwanted content
    {"shield.lefthalf.filled", "security-medium"},
    {"hand.raised", "preferences-system-privacy"},
    {"checkmark.shield", "security-high"},
    {"power", "system-shutdown"},
    {"folder.badge.gearshape", "system-file-manager"}, // a filing cabinet
    {"archivebox", "package-x-generic"},
    {"chart.pie", "x-office-presentation"},               // a board with a pie chart
    {"chart.bar.doc.horizontal", "x-office-spreadsheet"}, // a sheet with bars
    {"trash.slash", "edit-delete"},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing"},
    {"calendar.badge.clock", "x-office-calendar"},
    {"doc.text.magnifyingglass", "x-office-document"}, // a text document, without the lens
    {"lock.shield", "changes-prevent"},                // a padlock
    {"gearshape", "emblem-system"},
    {"minus.circle", "dialog-error"}, // a minus in a circle
    {"internaldrive", "drive-harddisk"},
    {"clock.arrow.circlepath", "preferences-system-time"}, // a clock
    {"heart.text.square", "emblem-favorite"},              // a heart
    {"shield.checkerboard", "security-low"},               // a plain shield
    {"exclamationmark.triangle.fill", "dialog-warning"},
    {"checkmark.circle", "emblem-default"},
    {"arrow.right", "go-next"},
    {"folder.fill", "folder"},
    {"doc.fill", "text-x-generic"},
}};

enum class GlyphKind { themed, sparkles, neutral };

// Draws a neutral mark (a ring around a dot) in `color` inside `rect`.
void paintNeutralGlyph(QPainter &painter, const QRectF &rect, const QColor &color)
{
    const double side = std::min(rect.width(), rect.height());
    const QRectF box(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    const double stroke = std::max(side * 0.1, 1.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, stroke));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(side * 0.12, side * 0.12, -side * 0.12, -side * 0.12));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(box.center(), side * 0.12, side * 0.12);
    painter.restore();
}

bool hasInk(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                return true;
        }
    }
    return false;
}

class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(GlyphKind kind, QIcon source, const DynamicColor &tint)
        : m_kind(kind), m_source(std::move(source)), m_tint(tint)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        QColor color = m_tint.resolve();
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        const auto key = std::make_tuple(size.width(), size.height(), color.rgba64().toArgb32());
        if (const auto cached = m_cache.find(key); cached != m_cache.end())
            return cached->second;
        QPixmap result = QPixmap::fromImage(render(size, color, state));
        if (m_cache.size() > 16)
            m_cache.clear();
        m_cache.emplace(key, result);
        return result;
    }

    QIconEngine *clone() const override { return new SymbolIconEngine(m_kind, m_source, m_tint); }

    QString key() const override { return QStringLiteral("SorrelSymbolIconEngine"); }

    bool isNull() override { return false; }

private:
    QImage render(const QSize &size, const QColor &color, QIcon::State state)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF rect(QPointF(0, 0), QSizeF(size));
        switch (m_kind) {
        case GlyphKind::sparkles:
            paintSparkles(painter, rect, color);
            return image;
        case GlyphKind::neutral:
            paintNeutralGlyph(painter, rect, color);
            return image;
        case GlyphKind::themed:
            break;
        }
        m_source.paint(&painter, rect.toRect(), Qt::AlignCenter, QIcon::Normal, state);
        painter.end();
        painter.begin(&image);
        if (!hasInk(image)) {
            // The theme named the icon but it drew nothing (no SVG support, a broken file).
            paintNeutralGlyph(painter, rect, color);
            return image;
        }
        // Symbolic icons are a single grey shape: recolour every drawn pixel, keeping its
        // coverage, so that the icon shows on dark backgrounds too.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(rect, color);
        return image;
    }

    GlyphKind m_kind;
    QIcon m_source;
    DynamicColor m_tint;
    std::map<std::tuple<int, int, unsigned>, QPixmap> m_cache;
};

} // namespace

std::span<const SymbolMapping> symbolMappings()
{
    return mappings;
}

std::optional<QString> themeIconName(std::string_view symbol)
{
    for (const SymbolMapping &mapping : mappings) {
        if (mapping.symbol == symbol) {
            return QString::fromUtf8(mapping.themeIcon.data(),
                                     static_cast<qsizetype>(mapping.themeIcon.size())) +
                   QStringLiteral("-symbolic");
        }
    }
    return std::nullopt;
}

void prepareSymbolTheme()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;

    QStringList searchPaths = QIcon::themeSearchPaths();
    // Platforms without a desktop theme (offscreen, a bare X server) list only the resource
    // path; add the XDG data folders' icon folders that hold the installed themes.
    const QStringList dataFolders =
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &folder : dataFolders) {
        const QString icons = folder + QStringLiteral("/icons");
        if (!searchPaths.contains(icons))
            searchPaths.append(icons);
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon symbolIcon(std::string_view symbol, const DynamicColor &tint)
{
    if (symbol == sparklesSymbol)
        return QIcon(new SymbolIconEngine(GlyphKind::sparkles, {}, tint));
    const std::optional<QString> name = themeIconName(symbol);
    if (!name)
        return QIcon(new SymbolIconEngine(GlyphKind::neutral, {}, tint));
    prepareSymbolTheme();
    QIcon source = QIcon::fromTheme(*name);
    if (source.isNull())
        return QIcon(new SymbolIconEngine(GlyphKind::neutral, {}, tint));
    return QIcon(new SymbolIconEngine(GlyphKind::themed, std::move(source), tint));
}

} // namespace SorrelDesignSystem
