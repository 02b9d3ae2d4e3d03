#pragma once

#include "SorrelApp/screens/kit/PlatformServices.h"

#include <filesystem>

#include <QString>

class QMessageBox;
class QPushButton;
class QWidget;

namespace SorrelApp {

class ScreenHeader;

// The alert of a link that opened nothing: what could not be opened, and where the thing is,
// so that the user can go there themselves.
struct LinkFailureText
{
    QString title;
    QString message; // ends with the path or the command, on a line of its own

    friend bool operator==(const LinkFailureText &, const LinkFailureText &) = default;
};

// "Couldn't show this in a file manager", and the path of what was to be shown. Pure.
LinkFailureText revealFailureText(const std::filesystem::path &path);
// "Couldn't open the web page", and its address. Pure.
LinkFailureText webPageFailureText(const QString &url);
// "Couldn't open System Settings", and the command that could not be started. Pure.
LinkFailureText settingsFailureText(const SettingsCommand &command);

// The object name of the alert, by which tests and a second failure find it.
inline constexpr const char *linkFailureAlertName = "linkFailureAlert";

// Opens the failure alert (openFailureAlert) over `parent` with `text`, its message selectable
// so that the path can be copied; while one is open over `parent`, opens no second and returns
// the open one. GUI thread.
QMessageBox *openLinkFailureAlert(QWidget *parent, const LinkFailureText &text);

// Has `platform` reveal `path`; when nothing could show it, opens the alert over `screen`, as
// long as the screen still exists. GUI thread.
void revealOrExplain(QWidget *screen, PlatformServices &platform,
                     const std::filesystem::path &path);

// Has `platform` open the web page `url`; when no browser took it, opens the alert over
// `screen`. GUI thread.
void openUrlOrExplain(QWidget *screen, PlatformServices &platform, const QString &url);

// Adds the header's "Open System Settings" button (object name "settingsButton", tinted info)
// when the system has a settings program, and returns it; without one, adds nothing and returns
// nullptr. Pressing the button starts the program, or opens the alert over `screen` when it
// could not be started. GUI thread.
QPushButton *addSecuritySettingsButton(ScreenHeader *header, QWidget *screen,
                                       PlatformServices &platform);

} // namespace SorrelApp
