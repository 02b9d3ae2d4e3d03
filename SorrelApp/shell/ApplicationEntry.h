#pragma once

#include <chrono>
#include <iostream>
#include <optional>
#include <string>

#include <QStringList>

#include "platform/DisplayProbe.h"

namespace SorrelApp {

// The steps of the program's entry that come before and after the state object is built. Each
// runs once, on the main thread, in the order main() calls them.

// The command line as texts, program path first.
QStringList commandLineArguments(int argc, char **argv);

// When the command line asks for an icon export and names no platform (QT_QPA_PLATFORM), picks
// the display-less one, so that the export runs without a display; it shows no window anyway.
// Before the application object exists.
void choosePlatformForIconExport(const QStringList &arguments);

// The one line the entry ends with, status 1, when there is no display to open the window on.
inline constexpr const char *noDisplayMessage =
    "Sorrel needs a graphical display: DISPLAY and WAYLAND_DISPLAY are not set.";

// The one line the entry ends with, status 1, when the window cannot be opened: noDisplayMessage
// when neither DISPLAY nor WAYLAND_DISPLAY is set; when one is set but cannot be opened (no
// display server answers there, as with an ssh session's stale DISPLAY, or the X server refuses
// the connection, as for want of its cookie in XAUTHORITY), a line naming the display and why.
// nullopt when the window can be opened somewhere: a platform is named
// (QT_QPA_PLATFORM, or "-platform NAME" on the command line) or one of the displays set answers.
// A named platform counts whatever it is: the display-less ones (offscreen for tests and icon
// exports) need no display, and one that does reports its own failure. The connection to an X
// server that answers goes to `opened` (when given), to be held until the application object
// has opened its own (see SorrelPlatform::X11Connection). After choosePlatformForIconExport, so
// that an export always counts; before the application object exists, which ends the process
// without a display.
std::optional<std::string> unopenableDisplay(const QStringList &arguments,
                                             SorrelPlatform::X11Connection *opened = nullptr);

// Names the organisation and the application, so that the preferences land in Sorrel's own
// file. Right after the application object exists, before anything reads preferences.
void nameApplication();

// The text of a start refused because another Sorrel runs on the same data folder.
inline constexpr const char *alreadyRunningText = "Sorrel is already running.";
// What the dialog adds when the running Sorrel could not be asked to come to the front.
inline constexpr const char *runningOneUnreachableText =
    "Its window could not be brought to the front from here; switch to it in the desktop's list "
    "of windows.";
// The title of the dialog of a start refused because it cannot hold the data folder's lock.
inline constexpr const char *cannotStartText = "Sorrel cannot start.";

// How long a second start tries to reach the running Sorrel (which may still be starting).
inline constexpr std::chrono::milliseconds raiseRequestWait{5000};

// Ends a start that found the data folder held by another Sorrel (SorrelPlatform::DataFolderLock),
// having read and put right nothing in it: writes alreadyRunningText and a line feed to `err`,
// then carries out a requested icon export (which needs nothing of the data folder; its own texts
// go to `out` and `err`), or else asks the running Sorrel through `socketPath` to bring its window
// to the front (see askRunningSorrelToRaise, for at most `wait`). Only when it cannot be reached
// does it show alreadyRunningText in a warning and run the application loop until the warning is
// closed. Returns 1, the status to end with. After nameApplication.
int refuseSecondStart(const QStringList &arguments, const QString &socketPath,
                      std::chrono::milliseconds wait = raiseRequestWait,
                      std::ostream &out = std::cout, std::ostream &err = std::cerr);

// Ends a start that cannot hold the data folder's lock, or finds the folder not its user's alone,
// and so must not read or put right anything in it: writes `reason` (DataFolderLock::error(),
// which says what stands in the way) and a line feed to `err`, then carries out a requested icon
// export, or else shows the reason under cannotStartText in a warning and runs the application
// loop until it is closed. Returns 1, the status to end with. After nameApplication.
int refuseStart(const std::string &reason, const QStringList &arguments,
                std::ostream &out = std::cout, std::ostream &err = std::cerr);

// Decides the appearance (light or dark) from the desktop, or SORREL_APPEARANCE, and applies
// it: the style, the palette drawn from the colour tokens and the symbol icon theme. Before any
// window is built.
void applyStartupAppearance();

// The sizes of the window icon, in pixels.
inline constexpr int windowIconSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};

// Draws the application icon from its artwork at twice its size and makes it, at each of
// windowIconSizes, every window's icon; keeps the default icon when the artwork cannot be drawn.
void applyApplicationIcon();

} // namespace SorrelApp
