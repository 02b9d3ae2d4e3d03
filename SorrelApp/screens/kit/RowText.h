#pragma once

#include "design-system/SRColor.h"

#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace SorrelApp {

// Where the text column of a list row puts its lines: the name, then an optional path, an
// optional detail and an optional note (both in the caption font, each on one or more lines
// stacked without a gap), each part 4 px below the one above.
struct RowTextRects
{
    QRect title{};
    QRect path{};   // empty without a path line
    QRect detail{}; // empty without detail lines
    QRect note{};   // empty without note lines
};

// The column's lines from (`left`, `top`), `width` wide, for the given line heights, with
// `detailLines` and `noteLines` caption lines (0: no such part). Pure.
RowTextRects rowTextRects(int left, int top, int width, int headline, int mono, int caption,
                          bool hasPath, int detailLines, int noteLines = 0);
// The column's height for the given line heights and line counts. Pure.
int rowTextHeight(int headline, int mono, int caption, bool hasPath, int detailLines,
                  int noteLines = 0);

// Draws `text` on one line in `rect` in `font` and the colour token, shortened by `mode` to
// fit; nothing for an empty rectangle or text. GUI thread.
void drawRowLine(QPainter &painter, const QRect &rect, const QFont &font,
                 const SorrelDesignSystem::DynamicColor &token, const QString &text,
                 Qt::TextElideMode mode, Qt::Alignment alignment = Qt::AlignLeft);

// Draws a row's name in `rect` in `font` and `token`, shortened at its end to fit, followed 4 px
// later by `badge` (a word such as "KEEP" or "UNSIGNED") in the caption font and `badgeToken`;
// the badge is never shortened and the name gives way to it. With `badgeLeads` the badge comes
// first and the name 4 px after it. Without a badge it is drawRowLine. GUI thread.
void drawTitleWithBadge(QPainter &painter, const QRect &rect, const QFont &font,
                        const SorrelDesignSystem::DynamicColor &token, const QString &title,
                        const QString &badge, const SorrelDesignSystem::DynamicColor &badgeToken,
                        bool badgeLeads = false);

// Draws the focus ring round the row of `option` when it is the current row of a list that has
// the focus (State_HasFocus) and the keyboard is in use in the window (State_KeyboardFocusChange,
// which a Tab sets, and an arrow key in a list), so that the keyboard's place in the list can be
// seen. GUI thread.
void drawRowFocus(QPainter &painter, const QStyleOptionViewItem &option);

} // namespace SorrelApp
