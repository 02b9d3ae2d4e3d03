#pragma once

#include "SorrelApp/screens/kit/SidebarItem.h"

#include <functional>

#include <QPointer>
#include <QWidget>

class QSplitter;
class QVBoxLayout;

namespace SorrelApp {

class SidebarView;

// The main window's content: the sidebar beside the screen of the selected destination. Every
// selection builds a new screen with `makeScreen` and deletes the one shown before, so a screen
// starts from its initial state each time it is chosen; results live in the state object. The
// selection starts at the dashboard. GUI thread.
class ContentView final : public QWidget
{
    Q_OBJECT

public:
    using ScreenFactory = std::function<QWidget *(SidebarItem)>;

    explicit ContentView(ScreenFactory makeScreen, QWidget *parent = nullptr);

    SidebarItem selection() const;
    SidebarView *sidebar() const { return m_sidebar; }
    // The screen shown in the detail column.
    QWidget *screen() const { return m_screen; }

signals:
    // A new screen is shown for `item`.
    void screenChanged(SidebarItem item);

private:
    void showScreen(SidebarItem item);

    ScreenFactory m_makeScreen;
    SidebarView *m_sidebar = nullptr;
    QSplitter *m_splitter = nullptr;
    QWidget *m_detail = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    QPointer<QWidget> m_screen;
};

} // namespace SorrelApp
