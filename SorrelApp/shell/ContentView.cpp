/*
 * Lays out the sidebar and a detail column in a splitter and keeps one screen in that column. The
 * sidebar owns the selection; its change signal drives showScreen, which swaps the widget and then
 * announces it.
 */
#include "SorrelApp/shell/ContentView.h"

#include "SorrelApp/shell/SidebarView.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace SorrelApp {

namespace {

constexpr int sidebarWidth = 220;

} // namespace

ContentView::ContentView(ScreenFactory makeScreen, QWidget *parent)
    : QWidget(parent), m_makeScreen(std::move(makeScreen))
{
    m_sidebar = new SidebarView(this);
    m_sidebar->setMinimumWidth(180);
    m_detail = new QWidget(this);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarWidth, 1000});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    connect(m_sidebar, &SidebarView::selectionChanged, this, &ContentView::showScreen);
    // The connection brings only later changes, so the first screen is built by hand. Its
    // screenChanged goes out before the creator can connect to it.
    showScreen(m_sidebar->selection());
}

SidebarItem ContentView::selection() const
{
    return m_sidebar->selection();
}

void ContentView::showScreen(SidebarItem item)
{
    if (m_screen) {
        QWidget *old = m_screen;
        m_detailLayout->removeWidget(old);
        old->hide();
        // Deletion waits for the event loop, so code of the old screen still on the call stack can
        // finish; hiding it first keeps it from showing meanwhile.
        old->deleteLater();
    }
    m_screen = m_makeScreen(item);
    m_detailLayout->addWidget(m_screen);
    m_screen->show();
    emit screenChanged(item);
}

} // namespace SorrelApp
