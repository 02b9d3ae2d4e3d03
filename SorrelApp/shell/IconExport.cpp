/*
 * Turns a command-line flag into a PNG file: the path is looked up first, then the image is
 * rendered, encoded wholly in memory and only then written. Since encoding comes before the file
 * is opened, an image that cannot be encoded leaves a file already at the path untouched. A
 * failure at either step gives one line on the error stream and status 1.
 */
#include "SorrelApp/shell/IconExport.h"

#include "SorrelApp/shell/AppIconArtwork.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>

namespace SorrelApp {

namespace {

const QString exportFlag = QStringLiteral("--export-icon");

std::optional<QByteArray> encodePng(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// Writes `bytes` to `path`, replacing what is there; the system's error text on failure.
std::optional<QString> writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString();
    // Written bytes may still sit in QFile's buffer, so a full disk may show up only at flush().
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    file.close();
    // close() returns nothing; a failure there can be read only from error().
    if (file.error() != QFileDevice::NoError)
        return file.errorString();
    return std::nullopt;
}

} // namespace

std::optional<QString> requestedIconExportPath(const QStringList &arguments)
{
    // Starts at 1 to pass over the program path. With two arguments and the flag at 1, 1 + 1 >= 2,
    // so a flag without a path gives nullopt.
    const qsizetype flag = arguments.indexOf(exportFlag, 1);
    if (flag < 0 || flag + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(flag + 1);
}

std::optional<int> exportIconIfRequested(const QStringList &arguments, std::ostream &out,
                                         std::ostream &err, const std::function<QImage()> &render)
{
    const std::optional<QString> path = requestedIconExportPath(arguments);
    if (!path)
        return std::nullopt;

    const QImage image = render ? render() : AppIconArtwork{}.render(1.0);
    const std::optional<QByteArray> png = encodePng(image);
    if (!png) {
        err << "icon export failed: could not render AppIconArtwork\n" << std::flush;
        return 1;
    }
    if (const std::optional<QString> failure = writeFile(*path, *png)) {
        err << "icon export failed: " << failure->toStdString() << "\n" << std::flush;
        return 1;
    }
    out << "wrote icon to " << path->toStdString() << "\n" << std::flush;
    return 0;
}

} // namespace SorrelApp
