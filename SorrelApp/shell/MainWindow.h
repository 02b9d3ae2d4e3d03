#pragma once

#include <QMainWindow>
#include <QPointer>

class QAction;

namespace SorrelApp {

class SplashScreenView;
class UpdaterController;

// The one window: titled "Quillmere® Sorrel", with `content` (the main window's content view)
// filling it at a minimum of 960 × 640, and the splash screen over the content from the start.
// When the splash reports that it is done it fades out over 0.35 s (at once with
// `reduceMotion`) and is deleted; it never comes back. With an updater controller the menu bar
// holds "Check for Updates…"; without one there is no such item. Ctrl+Q closes the window, which
// ends the application. Keys pressed while the splash covers the window are dropped. The focus
// ring shows on whatever holds the keyboard from the start, not only after a Tab. GUI thread.
class MainWindow final : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int minimumContentWidth = 960;
    static constexpr int minimumContentHeight = 640;
    static constexpr int splashFadeMs = 350;

    // `updater` may be null and, when given, must outlive the window.
    MainWindow(QWidget *content, UpdaterController *updater, bool reduceMotion,
               QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The splash while it covers the content; null once it is gone.
    SplashScreenView *splash() const;
    // "Check for Updates…", or null without an updater controller.
    QAction *checkForUpdatesAction() const { return m_checkForUpdates; }

    // Shows the window in front of the others with the keyboard's focus, as a second start asks
    // of the running one: un-minimised, raised and activated (as far as the window system lets
    // an application do so).
    void bringToFront();

signals:
    // The splash has left: the content is all that is shown.
    void splashDismissed();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dismissSplash();

    QWidget *m_content = nullptr;
    QWidget *m_root = nullptr;
    QPointer<SplashScreenView> m_splash;
    QAction *m_checkForUpdates = nullptr;
    bool m_reduceMotion;
};

} // namespace SorrelApp
