#pragma once

#include "design-system/SRColor.h"

#include <vector>

#include <QObject>
#include <QPalette>
#include <QPointer>

class QFont;
class QLabel;
class QString;
class QWidget;

namespace SorrelApp {

// Keeps widgets painted in colour tokens: each colour is set at once and set again whenever the
// application palette (and so perhaps the appearance) changes. Owned by the widget that holds
// the painted ones; GUI thread.
class TokenColors final : public QObject
{
    Q_OBJECT

public:
    explicit TokenColors(QWidget *owner);

    // Paints `role` of `widget`'s palette with `token` (a token of SRColor, which lives for the
    // whole program).
    void set(QWidget *widget, QPalette::ColorRole role,
             const SorrelDesignSystem::DynamicColor &token);

    // Paints the widget's background with `token`.
    void setBackground(QWidget *widget, const SorrelDesignSystem::DynamicColor &token);

    // A new plain-text label under `parent`, found by `objectName`, showing `text` in `font`
    // with its text painted in `token`.
    QLabel *label(QWidget *parent, const char *objectName, const QString &text, const QFont &font,
                  const SorrelDesignSystem::DynamicColor &token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Painted
    {
        QPointer<QWidget> widget;
        QPalette::ColorRole role;
        const SorrelDesignSystem::DynamicColor *token;
    };

    static void apply(const Painted &painted);

    std::vector<Painted> m_painted;
    bool m_applying = false;
};

} // namespace SorrelApp
