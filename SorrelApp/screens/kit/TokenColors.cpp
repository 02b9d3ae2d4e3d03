/*
 * Records which colour token paints which palette role of which widget, and replays the records
 * when the owner's palette changes. set stores a record and paints at once; setBackground and
 * label go through it.
 */
#include "SorrelApp/screens/kit/TokenColors.h"

#include <algorithm>

#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace SorrelApp {

TokenColors::TokenColors(QWidget *owner) : QObject(owner)
{
    owner->installEventFilter(this);
}

void TokenColors::set(QWidget *widget, QPalette::ColorRole role,
                      const SorrelDesignSystem::DynamicColor &token)
{
    const auto same = [&](const Painted &painted) {
        return painted.widget == widget && painted.role == role;
    };
    // Keeps one record per widget and role: setting ButtonText twice on a button leaves only the
    // later token to be replayed.
    m_painted.erase(std::remove_if(m_painted.begin(), m_painted.end(), same), m_painted.end());
    // Only the token's address is stored, so a temporary would dangle by the next palette change.
    m_painted.push_back({widget, role, &token});
    apply(m_painted.back());
}

void TokenColors::setBackground(QWidget *widget, const SorrelDesignSystem::DynamicColor &token)
{
    // A child widget does not fill its background by default, so the Window colour would not show.
    widget->setAutoFillBackground(true);
    set(widget, QPalette::Window, token);
}

QLabel *TokenColors::label(QWidget *parent, const char *objectName, const QString &text,
                           const QFont &font, const SorrelDesignSystem::DynamicColor &token)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    set(label, QPalette::WindowText, token);
    return label;
}

bool TokenColors::eventFilter(QObject *watched, QEvent *event)
{
    // A new application palette reaches a child widget as ApplicationPaletteChange and a window
    // only as PaletteChange; the owner's notice repaints them all. Painting the owner itself
    // sends it a PaletteChange, which must not start another round.
    const bool paletteChanged =
        event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange;
    if (watched == parent() && paletteChanged && !m_applying) {
        m_applying = true;
        for (const Painted &painted : m_painted)
            apply(painted);
        m_applying = false;
    }
    // The event is still passed on, so the owner handles it as usual.
    return QObject::eventFilter(watched, event);
}

void TokenColors::apply(const Painted &painted)
{
    // The QPointer turns null when its widget is deleted; the record stays and is skipped.
    if (!painted.widget)
        return;
    // Works on a copy of the current palette, so colours set for the widget's other roles survive.
    QPalette palette = painted.widget->palette();
    palette.setColor(painted.role, painted.token->resolve());
    painted.widget->setPalette(palette);
}

} // namespace SorrelApp
