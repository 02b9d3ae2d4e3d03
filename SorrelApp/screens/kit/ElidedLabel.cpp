#include "SorrelApp/screens/kit/ElidedLabel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStringList>
#include <QTextLayout>

namespace SorrelApp {

QString elideText(const QString &text, const QFont &font, Qt::TextElideMode mode, int width,
                  int maxLines)
{
    const QFontMetrics metrics(font);
    width = std::max(width, 0);
    if (maxLines <= 1) {
        QString line = text;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        return metrics.elidedText(line, mode, width);
    }

    // A line feed only breaks a line of a text layout as a line separator.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() + 1 == maxLines) {
            // The last line allowed holds the rest of the text, shortened.
            QString rest = text.mid(line.textStart());
            rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines << metrics.elidedText(rest, mode, width);
            break;
        }
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char('\n')) || part.endsWith(QLatin1Char(' ')) ||
               part.endsWith(QChar::LineSeparator))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

QStringList wrapText(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty())
        return {};
    // Without room for a character every character would take a line of its own.
    if (width <= 0)
        return {elideText(text, font, Qt::ElideNone, QWIDGETSIZE_MAX)};
    return elideText(text, font, Qt::ElideNone, width, std::numeric_limits<int>::max())
        .split(QLatin1Char('\n'));
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, int maxLines, QWidget *parent)
    : QLabel(parent), m_mode(mode), m_maxLines(std::max(maxLines, 1))
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    // Wide enough for the whole text on one line: its advance rounded up, as shortening
    // compares the exact advance with the width.
    QString line = m_fullText;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QMargins margins = contentsMargins();
    const auto advance = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(line)));
    return {advance + margins.left() + margins.right(),
            fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    return {0, fontMetrics().height() + margins.top() + margins.bottom()};
}

int ElidedLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const QString shown =
        elideText(m_fullText, font(), m_mode, width - margins.left() - margins.right(), m_maxLines);
    const int lines = static_cast<int>(shown.count(QLatin1Char('\n'))) + 1;
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        elide();
}

void ElidedLabel::elide()
{
    // Until it is laid out and shown the label has no width of its own to fit.
    const int width = isVisible() ? contentsRect().width() : QWIDGETSIZE_MAX;
    const QString shown = elideText(m_fullText, font(), m_mode, width, m_maxLines);
    setText(shown);
    setToolTip(shown != m_fullText ? m_fullText : QString());
}

} // namespace SorrelApp
