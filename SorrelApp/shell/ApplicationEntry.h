#pragma once

#include <iostream>

#include <QStringList>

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

// Whether the window can be opened somewhere: a platform is named (QT_QPA_PLATFORM, or
// "-platform NAME" on the command line), or DISPLAY or WAYLAND_DISPLAY is set. A named platform
// counts whatever it is: the display-less ones (offscreen for tests and icon exports) need no
// display, and one that does reports its own failure. After choosePlatformForIconExport, so
// that an export always counts; before the application object exists, which aborts without one.
bool hasDisplay(const QStringList &arguments);

// Names the organisation and the application, so that the preferences land in Sorrel's own
// file. Right after the application object exists, before anything reads preferences.
void nameApplication();

// The text of a start refused because another Sorrel runs on the same data folder.
inline constexpr const char *alreadyRunningText = "Sorrel is already running.";

// Ends a start that found the data folder held by another Sorrel (SorrelPlatform::DataFolderLock),
// having read and put right nothing in it: writes alreadyRunningText and a line feed to `err`,
// then either carries out a requested icon export (which needs nothing of the data folder; its
// own texts go to `out` and `err`) or shows the text in a warning and runs the application loop
// until the warning is closed. Returns 1, the status to end with. After nameApplication.
int refuseSecondStart(const QStringList &arguments, std::ostream &out = std::cout,
                      std::ostream &err = std::cerr);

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
