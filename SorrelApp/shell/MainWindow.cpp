#include "SorrelApp/shell/MainWindow.h"

#include "SorrelApp/shell/SplashScreenView.h"
#include "SorrelApp/shell/UpdaterController.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMenuBar>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace SorrelApp {

MainWindow::MainWindow(QWidget *content, UpdaterController *updater, bool reduceMotion,
                       QWidget *parent)
    : QMainWindow(parent), m_content(content), m_reduceMotion(reduceMotion)
{
    setWindowTitle(productName());

    m_root = new QWidget(this);
    auto *layout = new QVBoxLayout(m_root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_content->setMinimumSize(minimumContentWidth, minimumContentHeight);
    layout->addWidget(m_content);
    setCentralWidget(m_root);

    m_splash = new SplashScreenView(reduceMotion, {}, m_root);
    m_splash->setGeometry(m_root->rect());
    m_splash->raise();
    // While the splash covers the window it holds the keyboard and swallows every key, so no
    // key reaches the sidebar under it. Once it hides, the focus moves on to the content.
    m_splash->setFocusPolicy(Qt::StrongFocus);
    m_splash->setFocus();
    m_splash->installEventFilter(this);
    m_root->installEventFilter(this);
    connect(m_splash, &SplashScreenView::finished, this, &MainWindow::dismissSplash);

    // The quit key (Ctrl+Q), which the Mac gets from its application menu: it ends Sorrel as
    // closing the window does.
    auto *quit = new QAction(QStringLiteral("Quit"), this);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(quit);
    connect(quit, &QAction::triggered, this, &QWidget::close);

    if (updater != nullptr) {
        QMenu *menu = menuBar()->addMenu(productName());
        m_checkForUpdates = menu->addAction(QStringLiteral("Check for Updates…"));
        m_checkForUpdates->setMenuRole(QAction::ApplicationSpecificRole);
        connect(m_checkForUpdates, &QAction::triggered, this,
                [updater] { updater->checkForUpdates(); });
    }
}

SplashScreenView *MainWindow::splash() const
{
    return m_splash;
}

void MainWindow::bringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Whatever holds the keyboard shows the focus ring from the start. Qt shows it only once Tab
    // has moved the focus, and forgets that whenever the window is shown.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_root && event->type() == QEvent::Resize && m_splash)
        m_splash->setGeometry(m_root->rect());
    if (watched == m_splash.data() && event->type() == QEvent::KeyPress)
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dismissSplash()
{
    if (!m_splash)
        return;
    SplashScreenView *splash = m_splash;
    m_splash = nullptr;
    const auto remove = [this, splash] {
        splash->hide();
        splash->deleteLater();
        emit splashDismissed();
    };
    if (m_reduceMotion) {
        remove();
        return;
    }
    auto *fade = new QGraphicsOpacityEffect(splash);
    fade->setOpacity(1.0);
    splash->setGraphicsEffect(fade);
    auto *animation = new QPropertyAnimation(fade, "opacity", splash);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setDuration(splashFadeMs);
    animation->setEasingCurve(easeOutCurve());
    connect(animation, &QPropertyAnimation::finished, this, remove);
    animation->start();
}

} // namespace SorrelApp
