#include "SorrelApp/screens/kit/ScreenHeader.h"

#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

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
        auto *label = new QLabel(this);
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
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ScreenHeader::setTitle(const QString &title)
{
    m_title->setText(title);
}

void ScreenHeader::setCaption(const QString &caption)
{
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
}

void ScreenHeader::setCountLine(const QString &countLine)
{
    m_count->setText(countLine);
    m_count->setVisible(!countLine.isEmpty());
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
