#include "SorrelApp/screens/kit/ScreenHeader.h"

#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

// A line of the header that keeps the room it was promised: one line of its font once it is in
// use, and the height of the tallest of the texts it may show at the width it gets.
class HeaderLine final : public QLabel
{
public:
    explicit HeaderLine(QWidget *parent) : QLabel(parent) {}

    void keepRoomFor(const QStringList &texts)
    {
        m_roomFor = texts;
        updateGeometry();
    }

    QSize sizeHint() const override { return withRoom(QLabel::sizeHint()); }
    QSize minimumSizeHint() const override { return withRoom(QLabel::minimumSizeHint()); }
    int heightForWidth(int width) const override
    {
        return std::max(QLabel::heightForWidth(width), roomAt(width));
    }

private:
    QSize withRoom(QSize size) const
    {
        size.setHeight(std::max(size.height(), roomAt(size.width())));
        return size;
    }

    // The height of one line, or of the tallest text kept room for, at `width` (the label's
    // own width with its margins).
    int roomAt(int width) const
    {
        const QMargins margins = contentsMargins();
        const QFontMetrics metrics(font());
        int room = metrics.height();
        if (wordWrap()) {
            const int textWidth = std::max(1, width - margins.left() - margins.right());
            for (const QString &text : m_roomFor) {
                const QRect bounds = metrics.boundingRect(0, 0, textWidth, QWIDGETSIZE_MAX,
                                                          Qt::TextWordWrap | alignment(), text);
                room = std::max(room, bounds.height());
            }
        }
        return room + margins.top() + margins.bottom();
    }

    QStringList m_roomFor;
};

} // namespace

QWidget *makeDivider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    (new TokenColors(line))->setBackground(line, SR::SRColor::borderStrong);
    return line;
}

ScreenHeader::ScreenHeader(const QString &title, QWidget *parent) : QWidget(parent)
{
    m_colors = new TokenColors(this);
    const auto makeLabel = [this](const char *name, const QFont &font,
                                  const SR::DynamicColor &token) {
        QLabel *label = new HeaderLine(this);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        m_colors->set(label, QPalette::WindowText, token);
        return label;
    };
    m_title = makeLabel("title", SR::SRTypography::title(), SR::SRColor::textPrimary);
    m_caption = makeLabel("caption", SR::SRTypography::body(), SR::SRColor::textSecondary);
    m_count = makeLabel("countLine", SR::SRTypography::caption(), SR::SRColor::textTertiary);
    m_warning = makeLabel("warningLine", SR::SRTypography::caption(), SR::SRColor::warning);
    m_title->setText(title);
    // A long caption wraps under the title rather than pushing the buttons out of the window.
    m_caption->setWordWrap(true);
    m_caption->hide();
    m_count->hide();
    m_warning->setWordWrap(true);
    m_warning->hide();

    auto *texts = m_texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(static_cast<int>(SR::SRSpacing::xxs));
    texts->addWidget(m_title);
    texts->addWidget(m_caption);
    texts->addWidget(m_count);
    texts->addWidget(m_warning);

    m_trailing = new QHBoxLayout;
    m_trailing->setContentsMargins(0, 0, 0, 0);
    // Buttons side by side stay apart, and the caption never runs up against the first.
    m_trailing->setSpacing(static_cast<int>(SR::SRSpacing::xs));

    auto *row = new QHBoxLayout;
    const int pad = static_cast<int>(SR::SRSpacing::md);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(pad);
    row->addLayout(texts, 1);
    row->addLayout(m_trailing);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(row);
    column->addWidget(makeDivider(this));
    // As tall as its lines need at the width it gets (the screen's content takes what is
    // left): a fixed height would be the one its caption wants at some other width, and cut
    // the caption where the width is less.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void ScreenHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

namespace {

// Shows `text` on `line`, and hides the line while the text is empty, keeping its room.
void showKeepingRoom(QLabel &line, const QString &text)
{
    QSizePolicy policy = line.sizePolicy();
    if (!policy.retainSizeWhenHidden()) {
        policy.setRetainSizeWhenHidden(true);
        line.setSizePolicy(policy);
    }
    line.setText(text);
    line.setVisible(!text.isEmpty());
}

} // namespace

void ScreenHeader::setCaption(const QString &caption)
{
    showKeepingRoom(*m_caption, caption);
}

void ScreenHeader::setCountLine(const QString &countLine)
{
    showKeepingRoom(*m_count, countLine);
}

void ScreenHeader::keepCaptionRoomFor(const QStringList &captions)
{
    static_cast<HeaderLine *>(m_caption)->keepRoomFor(captions);
}

void ScreenHeader::setWarningLine(const QString &warningLine)
{
    m_warning->setText(warningLine);
    m_warning->setVisible(!warningLine.isEmpty());
}

QPushButton *ScreenHeader::addButton(const QString &objectName, const QString &text,
                                     const SR::DynamicColor &tint)
{
    auto *button = new QPushButton(text, this);
    button->setObjectName(objectName);
    m_colors->set(button, QPalette::ButtonText, tint);
    m_trailing->addWidget(button);
    return button;
}

void ScreenHeader::addWidget(QWidget *widget)
{
    m_trailing->addWidget(widget);
}

void ScreenHeader::addUnderTitle(QWidget *widget)
{
    m_texts->insertWidget(1, widget);
}

} // namespace SorrelApp
