/*
 * Checks the command-line icon export from reading the arguments to the file on disk, and the
 * artwork's own rendering at double scale. The export tests go through runExport(), which gives
 * the exporter an argument list and two string streams and hands back the status and both texts.
 * The status separates three outcomes: no value when no export was asked for, 0 after a written
 * file and 1 after a failure. Success is reported on the first stream and failure on the second,
 * with the other left empty.
 */
#include "SorrelApp/shell/AppIconArtwork.h"
#include "SorrelApp/shell/IconExport.h"

#include <gtest/gtest.h>

#include <sstream>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace SorrelApp;

namespace {

struct ExportRun
{
    std::optional<int> status;
    std::string out;
    std::string err;
};

// With an empty `render` the exporter draws the icon itself; a test passes its own to imitate a
// rendering that fails.
ExportRun runExport(const QStringList &arguments, const std::function<QImage()> &render = {})
{
    std::ostringstream out;
    std::ostringstream err;
    const auto status = exportIconIfRequested(arguments, out, err, render);
    return {status, out.str(), err.str()};
}

} // namespace

TEST(IconExport, OnlyTheFirstFlagWithAPathAfterItAsksForAnExport)
{
    // The first entry is the program's own name and is skipped, so a flag there asks for nothing.
    // After that, whatever follows the first flag is the path: in {sorrel, --export-icon,
    // --export-icon} the second flag is the file name.
    const struct
    {
        const char *name;
        QStringList arguments;
        std::optional<QString> path;
    } cases[] = {
        {"no arguments", {"sorrel"}, std::nullopt},
        {"other arguments", {"sorrel", "--verbose", "x.png"}, std::nullopt},
        {"flag last", {"sorrel", "--export-icon"}, std::nullopt},
        {"flag last after others", {"sorrel", "-v", "--export-icon"}, std::nullopt},
        {"flag with path", {"sorrel", "--export-icon", "icon.png"}, "icon.png"},
        {"flag later on", {"sorrel", "-v", "--export-icon", "a b.png"}, "a b.png"},
        {"first flag counts",
         {"sorrel", "--export-icon", "a.png", "--export-icon", "b.png"},
         "a.png"},
        {"path taken unchanged", {"sorrel", "--export-icon", "--export-icon"}, "--export-icon"},
        {"flag is exact", {"sorrel", "--Export-Icon", "a.png"}, std::nullopt},
        {"flag is whole", {"sorrel", "--export-icon=a.png"}, std::nullopt},
        {"program path is not an argument", {"--export-icon", "a.png"}, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(requestedIconExportPath(c.arguments), c.path) << c.name;
        // Without a path the export call itself must also do nothing and stay silent, so that a
        // normal start can go on.
        if (!c.path) {
            const ExportRun run = runExport(c.arguments);
            EXPECT_EQ(run.status, std::nullopt) << c.name;
            EXPECT_EQ(run.out, "") << c.name;
            EXPECT_EQ(run.err, "") << c.name;
        }
    }
}

TEST(IconExport, WritesA1024PixelPngWithTransparentCornersAndTheMarkCentred)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("icon.png"));

    const ExportRun run = runExport({"sorrel", "--export-icon", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "wrote icon to " + path.toStdString() + "\n");
    EXPECT_EQ(run.err, "");

    QImage icon;
    ASSERT_TRUE(icon.load(path, "PNG"));
    EXPECT_EQ(icon.size(), QSize(1024, 1024));
    icon = icon.convertToFormat(QImage::Format_ARGB32);
    // The point (30, 30) lies further in, so it shows that the corner is really rounded off and
    // not just missing its outermost pixel.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023), QPoint(30, 30)})
        EXPECT_EQ(qAlpha(icon.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // The square is opaque along its edges' middles and shaded from top to bottom.
    EXPECT_EQ(icon.pixelColor(512, 2), QColor(0x24, 0x2C, 0x33));
    EXPECT_EQ(icon.pixelColor(512, 1021), QColor(0x1B, 0x21, 0x26));
    EXPECT_EQ(qAlpha(icon.pixel(2, 512)), 255);
    // The gold ring, 25.8 wide, is centred on the circle of diameter 573.44 around the middle.
    const int ringTop = static_cast<int>(512 - 573.44 / 2);
    // ringTop is 512 - 286.72 = 225.28, cut to 225. The ring reaches 12.9 to either side of its
    // circle, from about 212.4 to 238.2, so pixel 225 is well inside the solid colour. The
    // opposite side is the mirrored pixel, 1023 - 225 = 798.
    EXPECT_EQ(icon.pixelColor(512, ringTop), QColor(0xC9, 0x9A, 0x44));
    EXPECT_EQ(icon.pixelColor(512, 1023 - ringTop), QColor(0xC9, 0x9A, 0x44));
    EXPECT_EQ(icon.pixelColor(ringTop, 512), QColor(0xC9, 0x9A, 0x44));
    EXPECT_EQ(icon.pixelColor(1023 - ringTop, 512), QColor(0xC9, 0x9A, 0x44));
}

TEST(IconExport, ReplacesAnExistingFileAndResolvesRelativePathsAgainstTheCurrentFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    {
        // The inner block closes the file before the export opens it. Its size is far above the
        // icon's, so a write that did not empty the file first would leave 5,000,000 bytes and
        // fail the size check.
        QFile old(QStringLiteral("icon.png"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5'000'000, 'x'));
    }
    const ExportRun run = runExport({"sorrel", "--export-icon", "icon.png"});
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the temporary folder is removed.
    QDir::setCurrent(previous);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "wrote icon to icon.png\n");
    const QString written = folder.filePath(QStringLiteral("icon.png"));
    EXPECT_LT(QFileInfo(written).size(), 5'000'000);
    EXPECT_EQ(QImage(written, "PNG").size(), QSize(1024, 1024));
}

TEST(IconExport, FailuresSayWhyAndEndWithStatusOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missingFolder = folder.filePath(QStringLiteral("missing/dir/x.png"));
    const QString aFolder = folder.path();

    // The first three rows leave `render` empty and fail on the path. The last has a usable path
    // but a null image, so only the rendering can be the cause.
    const struct
    {
        const char *name;
        QString path;
        std::function<QImage()> render;
        std::string err;
    } cases[] = {
        {"missing folder", missingFolder, {}, "icon export failed: No such file or directory\n"},
        {"path is a folder", aFolder, {}, "icon export failed: Is a directory\n"},
        {"empty path", QString(), {}, "icon export failed: No file name specified\n"},
        {"no image", folder.filePath(QStringLiteral("y.png")), [] { return QImage(); },
         "icon export failed: could not render AppIconArtwork\n"},
    };
    for (const auto &c : cases) {
        const ExportRun run = runExport({"sorrel", "--export-icon", c.path}, c.render);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
    // Nothing was created on the way.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(QStringLiteral("y.png"))));
}

TEST(AppIconArtworkRender, ScaleTwoDoublesThePixels)
{
    const QImage image = AppIconArtwork{}.render(2.0);
    EXPECT_EQ(image.size(), QSize(2048, 2048));
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // At scale 2 this is the plain icon's pixel (512, 2), so the square still reaches the top edge
    // of the larger image.
    EXPECT_EQ(image.pixelColor(1024, 4).alpha(), 255);
}
