/*
 * Tells the user when a file manager, a web browser or the system's settings program could not be
 * opened. Each attempt goes through the platform services, and a failed one is turned into a title
 * and message that a shared function shows as an alert. Revealing a path reports its outcome
 * through a callback, while the other two return theirs at once, so only the reveal guards against
 * a screen that has gone in the meantime.
 */
#include "SorrelApp/screens/kit/LinkFailure.h"

#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "design-system/SRColor.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace SorrelApp {

LinkFailureText revealFailureText(const std::filesystem::path &path)
{
    return {.title = QStringLiteral("Couldn't show this in a file manager"),
            .message = QStringLiteral("No file manager could be opened to show it. You can go "
                                      "there yourself:\n") +
                       QFile::decodeName(path.c_str())};
}

LinkFailureText webPageFailureText(const QString &url)
{
    return {.title = QStringLiteral("Couldn't open the web page"),
            .message = QStringLiteral("No web browser could be opened. You can open the address "
                                      "yourself:\n") +
                       url};
}

LinkFailureText settingsFailureText(const SettingsCommand &command)
{
    // Joined by spaces below, a program "gnome-control-center" with the argument "privacy" reads
    // "gnome-control-center privacy".
    const QStringList words = QStringList{command.program} + command.arguments;
    return {.title = QStringLiteral("Couldn't open System Settings"),
            .message = QStringLiteral("The system's settings program could not be started. You "
                                      "can start it yourself:\n") +
                       words.join(QLatin1Char(' '))};
}

QMessageBox *openLinkFailureAlert(QWidget *parent, const LinkFailureText &text)
{
    const QString name = QString::fromLatin1(linkFailureAlertName);
    // An alert that is already open keeps its first text, and the new one is not shown. Alerts
    // over widgets nested inside the parent do not count.
    if (auto *open = parent->findChild<QMessageBox *>(name, Qt::FindDirectChildrenOnly))
        return open;
    QMessageBox *box = openFailureAlert(parent, text.title, text.message);
    box->setObjectName(name);
    // The path is there to be copied: the message can be selected, by mouse and by keyboard.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // A message box holds other labels too, so the message is recognised by its text.
        if (label->text() == text.message)
            label->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                           Qt::TextSelectableByKeyboard);
    }
    return box;
}

void revealOrExplain(QWidget *screen, PlatformServices &platform, const std::filesystem::path &path)
{
    // The guarded pointer turns null if the screen is deleted before the answer comes, and the
    // path is copied because the caller's may be gone by then.
    platform.revealInFileManager(path, [screen = QPointer<QWidget>(screen), path](bool opened) {
        if (!opened && screen)
            openLinkFailureAlert(screen, revealFailureText(path));
    });
}

void openUrlOrExplain(QWidget *screen, PlatformServices &platform, const QString &url)
{
    if (!platform.openUrl(url))
        openLinkFailureAlert(screen, webPageFailureText(url));
}

QPushButton *addSecuritySettingsButton(ScreenHeader *header, QWidget *screen,
                                       PlatformServices &platform)
{
    // Where the system has no settings program, a button that could open nothing is left out.
    const std::optional<SettingsCommand> command = platform.securitySettingsCommand();
    if (!command)
        return nullptr;
    QPushButton *button =
        header->addButton(QStringLiteral("settingsButton"), QStringLiteral("Open System Settings"),
                          SorrelDesignSystem::SRColor::info);
    // With the screen as context, the connection ends when the screen is deleted. The platform is
    // held by reference and must outlive it.
    QObject::connect(button, &QPushButton::clicked, screen,
                     [screen, &platform, failure = settingsFailureText(*command)] {
                         if (!platform.openSecuritySettings())
                             openLinkFailureAlert(screen, failure);
                     });
    return button;
}

} // namespace SorrelApp
