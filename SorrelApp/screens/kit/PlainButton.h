#pragma once

#include "design-system/SRColor.h"

#include <QAbstractButton>

namespace SorrelApp {

// A button drawn as its text alone in a colour token, without frame or padding, so that its text
// lines up with the text around it ("← Back" under a screen's title). Disabled, its text fades;
// with the keyboard's focus, a line in the focus ring's colour runs under it. Return, Enter and
// Space press it. GUI thread.
class PlainButton final : public QAbstractButton
{
    Q_OBJECT

public:
    PlainButton(const QString &text, const SorrelDesignSystem::DynamicColor &tint,
                QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    const SorrelDesignSystem::DynamicColor *m_tint;
};

} // namespace SorrelApp
