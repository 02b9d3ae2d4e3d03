/*
 * Draws a button as bare text and sizes it to that text, with a strip below for the focus line.
 * The size hint and the painting use the same font metrics and gap, so a change to one must be
 * matched in the other.
 */
#include "SorrelApp/screens/kit/PlainButton.h"

#include "design-system/ControlColors.h"

#include <cmath>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

// The room under the text for the focus line, and the gap above it.
constexpr int focusLineGap = 1;
// Rounded up so that a fractional line still fits: a ring width of 1.5 would give 1 + 2 = 3.
const int focusLineRoom = focusLineGap + static_cast<int>(std::ceil(SR::focusRingWidth));

} // namespace

// The button keeps the tint's address, not a copy, so the token must outlive it.
PlainButton::PlainButton(const QString &text, const SR::DynamicColor &tint, QWidget *parent)
    : QAbstractButton(parent), m_tint(&tint)
{
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()), metrics.height() + focusLineRoom};
}

QSize PlainButton::minimumSizeHint() const
{
    return sizeHint();
}

void PlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    QColor ink = isEnabled() ? m_tint->resolve() : SR::disabledControlText.resolve();
    if (isDown())
        ink = ink.darker(130);
    painter.setPen(ink);
    painter.drawText(QRect(0, 0, width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    // Focus alone is not enough: the window's attribute keeps the line away when the focus came by
    // mouse.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
        painter.fillRect(QRectF(0, metrics.height() + focusLineGap, width(), SR::focusRingWidth),
                         SR::focusRingColor.resolve());
}

void PlainButton::keyPressEvent(QKeyEvent *event)
{
    // Repeats of a held key are left out, so holding Return presses once.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !event->isAutoRepeat()) {
        animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace SorrelApp
