#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>

class QFont;

namespace SorrelApp {

// `text` fitted into `width` pixels of `font` on at most `maxLines` lines (at least one): with
// one line, line feeds become spaces and the text is shortened by `mode` (Qt::ElideMiddle,
// Qt::ElideLeft for the head, Qt::ElideRight for the tail); with more, the text wraps at word
// boundaries (inside a word where one is wider than the line), the last line keeps the rest and
// is shortened by `mode`. Lines are joined with line feeds. Pure, GUI thread (font metrics).
QString elideText(const QString &text, const QFont &font, Qt::TextElideMode mode, int width,
                  int maxLines = 1);

// The lines of `text` wrapped into `width` pixels of `font` as elideText wraps them, as many as
// it needs, so nothing is cut; none for an empty text. Pure, GUI thread (font metrics).
QStringList wrapText(const QString &text, const QFont &font, int width);

// A plain-text label that shortens its text to the width it is given (see elideText), can be
// given less width than its text needs, and shows the whole text as its tool tip when it had to
// shorten it. GUI thread.
class ElidedLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode = Qt::ElideRight, int maxLines = 1,
                         QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    Qt::TextElideMode elideMode() const { return m_mode; }
    int maxLines() const { return m_maxLines; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_fullText;
    Qt::TextElideMode m_mode;
    int m_maxLines;
};

} // namespace SorrelApp
