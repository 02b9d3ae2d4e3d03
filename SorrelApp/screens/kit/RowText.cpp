#include "SorrelApp/screens/kit/RowText.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "design-system/SRSpacing.h"

#include <algorithm>

#include <QPainter>

namespace SorrelApp {

namespace {

constexpr int lineSpacing = static_cast<int>(SorrelDesignSystem::SRSpacing::xxs);

} // namespace

RowTextRects rowTextRects(int left, int top, int width, int headline, int mono, int caption,
                          bool hasPath, bool hasDetail)
{
    RowTextRects rects;
    width = std::max(width, 0);
    int y = top;
    rects.title = QRect(left, y, width, headline);
    y += headline;
    if (hasPath) {
        y += lineSpacing;
        rects.path = QRect(left, y, width, mono);
        y += mono;
    }
    if (hasDetail) {
        y += lineSpacing;
        rects.detail = QRect(left, y, width, caption);
    }
    return rects;
}

int rowTextHeight(int headline, int mono, int caption, bool hasPath, bool hasDetail)
{
    int height = headline;
    if (hasPath)
        height += lineSpacing + mono;
    if (hasDetail)
        height += lineSpacing + caption;
    return height;
}

void drawRowLine(QPainter &painter, const QRect &rect, const QFont &font,
                 const SorrelDesignSystem::DynamicColor &token, const QString &text,
                 Qt::TextElideMode mode, Qt::Alignment alignment)
{
    if (rect.isEmpty() || text.isEmpty())
        return;
    painter.setFont(font);
    painter.setPen(token.resolve());
    painter.drawText(rect, alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                     elideText(text, font, mode, rect.width()));
}

} // namespace SorrelApp
