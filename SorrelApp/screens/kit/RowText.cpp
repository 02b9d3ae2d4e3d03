/*
 * Lays out and paints the text column of a list row. rowTextRects and rowTextHeight walk the same
 * parts with the same gaps, so a row is as tall as its lines only while the two are changed
 * together. Painting goes through drawRowLine, which skips an empty rectangle, so the rectangle of
 * an absent part can be passed to it untested. drawTitleWithBadge splits one line between name and
 * badge and draws both through drawRowLine.
 */
#include "SorrelApp/screens/kit/RowText.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "design-system/ControlColors.h"
#include "design-system/SRRadius.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>

namespace SorrelApp {

namespace {

constexpr int lineSpacing = static_cast<int>(SorrelDesignSystem::SRSpacing::xxs);

} // namespace

// With line heights 16, 14 and 12, a path, two detail lines and one note line, the parts start at
// 0, 20, 38 and 66 below `top`, and the note ends at 78, which is what rowTextHeight returns for
// the same arguments.
RowTextRects rowTextRects(int left, int top, int width, int headline, int mono, int caption,
                          bool hasPath, int detailLines, int noteLines)
{
    RowTextRects rects;
    // A negative width becomes 0, which makes the rectangles empty, and drawRowLine then draws
    // nothing in them.
    width = std::max(width, 0);
    int y = top;
    rects.title = QRect(left, y, width, headline);
    y += headline;
    if (hasPath) {
        y += lineSpacing;
        rects.path = QRect(left, y, width, mono);
        y += mono;
    }
    if (detailLines > 0) {
        y += lineSpacing;
        rects.detail = QRect(left, y, width, detailLines * caption);
        y += detailLines * caption;
    }
    if (noteLines > 0) {
        y += lineSpacing;
        // `y` stays at the note's top because nothing follows; a part added below would have to
        // advance it first.
        rects.note = QRect(left, y, width, noteLines * caption);
    }
    return rects;
}

int rowTextHeight(int headline, int mono, int caption, bool hasPath, int detailLines, int noteLines)
{
    // Each gap is counted with the part below it, so an absent part adds neither.
    int height = headline;
    if (hasPath)
        height += lineSpacing + mono;
    if (detailLines > 0)
        height += lineSpacing + detailLines * caption;
    if (noteLines > 0)
        height += lineSpacing + noteLines * caption;
    return height;
}

void drawRowLine(QPainter &painter, const QRect &rect, const QFont &font,
                 const SorrelDesignSystem::DynamicColor &token, const QString &text,
                 Qt::TextElideMode mode, Qt::Alignment alignment)
{
    if (rect.isEmpty() || text.isEmpty())
        return;
    // The painter keeps this font and pen afterwards; a caller that needs its own has to set them
    // again.
    painter.setFont(font);
    painter.setPen(token.resolve());
    painter.drawText(rect, alignment | Qt::AlignVCenter | Qt::TextSingleLine,
                     elideText(text, font, mode, rect.width()));
}

void drawTitleWithBadge(QPainter &painter, const QRect &rect, const QFont &font,
                        const SorrelDesignSystem::DynamicColor &token, const QString &title,
                        const QString &badge, const SorrelDesignSystem::DynamicColor &badgeToken,
                        bool badgeLeads)
{
    QRect titleRect = rect;
    // The badge is drawn only beside a name: with an empty title neither appears.
    if (!badge.isEmpty() && !title.isEmpty() && !rect.isEmpty()) {
        const QFont &badgeFont = SorrelDesignSystem::SRTypography::caption();
        const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge);
        if (badgeLeads) {
            const int width = std::min(badgeWidth, rect.width());
            drawRowLine(painter, QRect(rect.left(), rect.top(), width, rect.height()), badgeFont,
                        badgeToken, badge, Qt::ElideNone, Qt::AlignLeft);
            // setLeft keeps the right edge, so the name gets what is left: in a row 100 wide, a
            // badge of 30 leaves it 66. The limit at rect.right() keeps the rectangle from turning
            // inside out.
            titleRect.setLeft(std::min(rect.left() + width + lineSpacing, rect.right()));
        } else {
            // A pixel to spare, so that a name that fits is never shortened by rounding.
            const int nameWidth = std::min(QFontMetrics(font).horizontalAdvance(title) + 1,
                                           std::max(rect.width() - badgeWidth - lineSpacing, 0));
            // In 200 px with a badge of 40, a name measuring 90 gets 91 and the badge starts at
            // 95; a name of 300 is held to 156 and the badge ends flush at 200.
            drawRowLine(
                painter,
                QRect(rect.left() + nameWidth + lineSpacing, rect.top(), badgeWidth, rect.height()),
                badgeFont, badgeToken, badge, Qt::ElideNone, Qt::AlignLeft);
            titleRect.setWidth(nameWidth);
        }
    }
    drawRowLine(painter, titleRect, font, token, title, Qt::ElideRight, Qt::AlignLeft);
}

void drawRowFocus(QPainter &painter, const QStyleOptionViewItem &option)
{
    // Once the keyboard is in use in the window, as buttons show theirs.
    const auto keyboardFocus = QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    // Both flags must be set, hence the comparison with the whole mask and not a test for
    // non-zero.
    if ((option.state & keyboardFocus) != keyboardFocus)
        return;
    // Inside the row, clear of its neighbours, so that the whole ring is always drawn.
    SorrelDesignSystem::paintFocusRing(painter, QRectF(option.rect).adjusted(2, 1, -2, -1),
                                       SorrelDesignSystem::SRRadius::small);
}

} // namespace SorrelApp
