#pragma once

#include <functional>
#include <iostream>
#include <optional>

#include <QImage>
#include <QString>
#include <QStringList>

namespace SorrelApp {

// The output path when the command line asks for an icon export: the argument after the first
// one (program path excluded) that is exactly "--export-icon", taken unchanged. nullopt when
// there is no such argument or it is the last one. Lets the entry choose a display-less
// platform before it makes the application object.
std::optional<QString> requestedIconExportPath(const QStringList &arguments);

// The command-line icon export. `arguments` is the whole command line, program path first.
// When it asks for no export, returns nullopt and writes nothing. Otherwise renders the
// application icon at scale 1 (1024 × 1024 pixels), encodes it as PNG and writes it to the path
// (relative paths against the current folder; an existing file is replaced; no folder is
// created), then returns the exit status for the process to end with:
//   0: `out` gets "wrote icon to <path>\n";
//   1: `err` gets "icon export failed: could not render AppIconArtwork\n" when there is no
//      image or no PNG, or "icon export failed: <the system's error description>\n" when the
//      file cannot be written.
// `render` makes the image (the artwork, unless a test gives another). Shows no window and needs
// no display. Main thread.
std::optional<int> exportIconIfRequested(const QStringList &arguments,
                                         std::ostream &out = std::cout,
                                         std::ostream &err = std::cerr,
                                         const std::function<QImage()> &render = {});

} // namespace SorrelApp
