#pragma once

#include "SorrelApp/shell/SidebarItem.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

namespace SorrelApp {

// Stands in for a screen that is not built yet: the destination's symbol and title, centred on
// the background. It keeps the name of the screen it stands for and the arguments that screen
// will be built with, so the main window's choice of screen can be checked before the screen
// exists. GUI thread.
class PlaceholderScreen final : public QWidget
{
public:
    PlaceholderScreen(SidebarItem item, QString screenName, QVariantMap arguments = {},
                      QWidget *parent = nullptr);

    SidebarItem item() const { return m_item; }
    const QString &screenName() const { return m_screenName; }
    const QVariantMap &arguments() const { return m_arguments; }

private:
    SidebarItem m_item;
    QString m_screenName;
    QVariantMap m_arguments;
};

} // namespace SorrelApp
