#include "design-system/SparklesGlyph.h"

#include <QColor>
#include <QPainter>

namespace SorrelDesignSystem {

namespace {

struct Sparkle
{
    double x; // centre, as a share of the box side
    double y;
    double radius; // tip distance from the centre, as a share of the box side
};

// Large star low on the left, a medium one top right, a small one top left.
constexpr Sparkle sparkles[] = {{0.40, 0.60, 0.40}, {0.79, 0.21, 0.21}, {0.13, 0.14, 0.13}};

// How far the concave sides bow out from the centre, as a share of the radius.
constexpr double waist = 0.15;

void addSparkle(QPainterPath &path, QPointF centre, double radius)
{
    const double w = radius * waist;
    const QPointF top = centre + QPointF(0, -radius);
    const QPointF right = centre + QPointF(radius, 0);
    const QPointF bottom = centre + QPointF(0, radius);
    const QPointF left = centre + QPointF(-radius, 0);
    path.moveTo(top);
    path.quadTo(centre + QPointF(w, -w), right);
    path.quadTo(centre + QPointF(w, w), bottom);
    path.quadTo(centre + QPointF(-w, w), left);
    path.quadTo(centre + QPointF(-w, -w), top);
    path.closeSubpath();
}

} // namespace

QPainterPath sparklesPath(const QRectF &box)
{
    const double side = std::min(box.width(), box.height());
    const QPointF origin = box.center() - QPointF(side / 2, side / 2);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const Sparkle &sparkle : sparkles)
        addSparkle(path, origin + QPointF(sparkle.x * side, sparkle.y * side),
                   sparkle.radius * side);
    return path;
}

void paintSparkles(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(sparklesPath(box));
    painter.restore();
}

} // namespace SorrelDesignSystem
