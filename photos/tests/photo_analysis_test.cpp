#include "photos/CaptureDate.h"
#include "photos/ClusterClassification.h"
#include "photos/ScreenshotMarker.h"
#include "photos/Sharpness.h"

#include "duplicates/tests/support/TestTree.h"
#include "photos/tests/support/SyntheticPhotos.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace SorrelPhotos {
namespace {

using namespace SorrelTestSupport;
using SorrelCore::Timestamp;

Timestamp utc(int year, unsigned month, unsigned day, int hour, int minute, int second,
              int milliseconds = 0)
{
    return Timestamp{std::chrono::sys_days{std::chrono::year{year} / month / day} +
                     std::chrono::hours{hour} + std::chrono::minutes{minute} +
                     std::chrono::seconds{second} + std::chrono::milliseconds{milliseconds}};
}

constexpr std::int64_t fileTime = 1'500'000'000; // the modification time given to every file

TEST(CaptureDateTest, exifDatesAreParsedStrictlyAsUtc)
{
    struct Case
    {
        const char *text;
        std::optional<Timestamp> expected;
    };
    const std::vector<Case> cases{
        {"2024:05:01 10:00:00", utc(2024, 5, 1, 10, 0, 0)},
        {"1999:12:31 23:59:59", utc(1999, 12, 31, 23, 59, 59)},
        {"2024:02:29 00:00:00", utc(2024, 2, 29, 0, 0, 0)},
        {"2023:02:29 00:00:00", std::nullopt},
        {"2024:13:01 10:00:00", std::nullopt},
        {"2024:00:01 10:00:00", std::nullopt},
        {"2024:05:01 24:00:00", std::nullopt},
        {"2024:05:01 10:60:00", std::nullopt},
        {"2024-05-01 10:00:00", std::nullopt},
        {"2024:05:01T10:00:00", std::nullopt},
        {"2024:05:01 10:00", std::nullopt},
        {"2024:05:01 10:00:00 ", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"", std::nullopt},
        // A year past what the clock holds overflowed into a wrong date (found by fuzzing).
        {"2820:01:02 03:04:05", std::nullopt},
        {"9999:12:31 23:59:59", std::nullopt},
        {"2262:04:11 23:47:16", utc(2262, 4, 11, 23, 47, 16)},
        {"2262:04:11 23:47:17", std::nullopt},
        {"1677:09:21 00:12:44", utc(1677, 9, 21, 0, 12, 44)},
        {"1677:09:21 00:12:43", std::nullopt},
        {"0000:01:01 00:00:00", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseExifDate(c.text), c.expected) << '"' << c.text << '"';
}

// A TIFF file in either byte order whose directories follow `padding` bytes of image data,
// where TIFF writers commonly place them, with the given date texts.
QByteArray tiffWithDates(std::size_t padding, bool littleEndian,
                         std::optional<std::string> original, std::optional<std::string> dateTime)
{
    QByteArray bytes(static_cast<int>(8 + padding), '\xAB');
    const auto put = [&](std::size_t at, std::uint32_t value, int size) {
        if (bytes.size() < static_cast<int>(at) + size)
            bytes.resize(static_cast<int>(at) + size);
        for (int i = 0; i < size; ++i)
            bytes[static_cast<int>(at) + (littleEndian ? i : size - 1 - i)] =
                static_cast<char>((value >> (8 * i)) & 0xff);
    };
    const auto putText = [&](std::size_t at, const std::string &text) {
        bytes.resize(static_cast<int>(at + text.size() + 1));
        std::memcpy(bytes.data() + at, text.c_str(), text.size() + 1);
    };
    bytes.replace(0, 4, littleEndian ? QByteArray("II*\0", 4) : QByteArray("MM\0*", 4));
    const std::size_t first = 8 + padding;
    put(4, static_cast<std::uint32_t>(first), 4);
    const std::uint32_t entries = (original ? 1 : 0) + (dateTime ? 1 : 0);
    put(first, entries, 2);
    std::size_t entry = first + 2;
    std::size_t values = first + 2 + 12 * entries + 4;
    put(values - 4, 0, 4); // no next directory
    const auto addEntry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                              std::uint32_t value) {
        put(entry, tag, 2);
        put(entry + 2, type, 2);
        put(entry + 4, count, 4);
        put(entry + 8, value, 4);
        entry += 12;
    };
    if (dateTime) {
        addEntry(0x0132, 2, static_cast<std::uint32_t>(dateTime->size() + 1),
                 static_cast<std::uint32_t>(values));
        putText(values, *dateTime);
        values += dateTime->size() + 1;
    }
    if (original) {
        const std::size_t exif = values;
        addEntry(0x8769, 4, 1, static_cast<std::uint32_t>(exif));
        put(exif, 1, 2);
        entry = exif + 2;
        addEntry(0x9003, 2, static_cast<std::uint32_t>(original->size() + 1),
                 static_cast<std::uint32_t>(exif + 18));
        put(exif + 14, 0, 4);
        putText(exif + 18, *original);
    }
    return bytes;
}

TEST(CaptureDateTest, firstPresentDateDecidesElseTheFileTime)
{
    TestTree tree;
    const QImage scene = drawScene(1, 64, 48);
    const auto withExif = [&](ExifFields fields) {
        return jpegBytes(scene, 80, exifPayload(fields));
    };
    const Timestamp modified{std::chrono::seconds{fileTime}};
    struct Case
    {
        const char *name;
        std::string file;
        QByteArray bytes;
        std::optional<Timestamp> expected;
    };
    const std::vector<Case> cases{
        {"original date", "original.jpg",
         withExif({"2024:05:01 10:00:00", "2024:06:01 10:00:00", "2024:07:01 10:00:00", {}}),
         utc(2024, 5, 1, 10, 0, 0)},
        {"digitized date when no original", "digitized.jpg",
         withExif({{}, "2024:06:01 10:00:00", "2024:07:01 10:00:00", {}}),
         utc(2024, 6, 1, 10, 0, 0)},
        {"malformed original: file time, digitized not tried", "malformed.jpg",
         withExif({"2024-05-01 10:00:00", "2024:06:01 10:00:00", {}, {}}), modified},
        {"only the TIFF date", "tiff-date.jpg", withExif({{}, {}, "2024:07:01 10:00:00", {}}),
         utc(2024, 7, 1, 10, 0, 0)},
        {"no EXIF at all", "plain.jpg", jpegBytes(scene, 80), modified},
        {"EXIF without dates", "orientation-only.jpg", withExif({{}, {}, {}, 6}), modified},
        {"PNG without metadata", "plain.png", pngBytes(scene), modified},
        {"TIFF structure with its DateTime", "scan.tif",
         exifPayload({{}, {}, "2024:07:01 10:00:00", {}}).mid(6), utc(2024, 7, 1, 10, 0, 0)},
        {"TIFF with its directory after 1 MiB of image data", "big.tif",
         tiffWithDates(1 << 20, true, {}, "2024:07:01 10:00:00"), utc(2024, 7, 1, 10, 0, 0)},
        {"big-endian TIFF, EXIF original before TIFF date", "big-endian.tiff",
         tiffWithDates(200'000, false, "2024:05:01 10:00:00", "2024:07:01 10:00:00"),
         utc(2024, 5, 1, 10, 0, 0)},
        {"original date past what the clock holds", "far-future.jpg",
         withExif({"2820:01:02 03:04:05", "2024:06:01 10:00:00", {}, {}}), modified},
        {"TIFF with a malformed original date", "malformed.tif",
         tiffWithDates(100, true, "2024:05:01", "2024:07:01 10:00:00"), modified},
        {"TIFF without dates", "plain.tif", tiffWithDates(100, true, {}, {}), modified},
        {"TIFF cut inside its header", "cut.tif", QByteArray("II*\0\x08", 5), modified},
        {"not an image", "notes.jpg", "some text, not an image", modified},
        {"HEIC with an original date", "phone.heic",
         heicBytes(scene, exifPayload({"2024:05:01 10:00:02", {}, {}, {}})),
         utc(2024, 5, 1, 10, 0, 2)},
    };
    for (const auto &c : cases) {
        if (c.bytes.isEmpty())
            continue; // no HEVC encoder here
        const auto file = tree / c.file;
        writeBytes(file, c.bytes);
        TestTree::setModified(file, fileTime);
        EXPECT_EQ(captureDate(file), c.expected) << c.name;
    }
    EXPECT_EQ(captureDate(tree / "missing.jpg"), std::nullopt);
}

TEST(ScreenshotMarkerTest, anyMarkerValueCountsAndLinksAreFollowed)
{
    TestTree tree;
    const auto marked = tree.write("marked.png", "x");
    const auto markedEmpty = tree.write("marked-empty.png", "x");
    const auto plain = tree.write("plain.png", "x");
    if (!TestTree::setUserAttribute(marked, screenshotMarkerAttribute, "1") ||
        !TestTree::setUserAttribute(markedEmpty, screenshotMarkerAttribute, ""))
        GTEST_SKIP() << "no extended attributes on this file system";
    std::filesystem::create_symlink(marked, tree / "link.png");
    struct Case
    {
        std::filesystem::path file;
        bool expected;
    };
    const std::vector<Case> cases{{marked, true},
                                  {markedEmpty, true},
                                  {plain, false},
                                  {tree / "link.png", true},
                                  {tree / "missing.png", false}};
    for (const auto &c : cases)
        EXPECT_EQ(isScreenshot(c.file), c.expected) << c.file;
}

TEST(ClusterClassificationTest, screenshotsThenBurstsThenSimilar)
{
    TestTree tree;
    const QImage scene = drawScene(2, 64, 48);
    const auto photo = [&](const std::string &name, const char *time, bool marked) {
        const auto file = tree / name;
        writeBytes(file, jpegBytes(scene, 80, exifPayload({time, {}, {}, {}})));
        if (marked && !TestTree::setUserAttribute(file, screenshotMarkerAttribute, ""))
            return std::filesystem::path{};
        return file;
    };
    // Capture times with milliseconds come from the file time, as EXIF texts have none.
    const auto timedByFile = [&](const std::string &name, std::int64_t seconds) {
        const auto file = tree.write(name, "not an image");
        TestTree::setModified(file, seconds);
        return file;
    };
    using SorrelCore::PhotoMatchType;
    struct Case
    {
        const char *name;
        std::vector<std::filesystem::path> photos;
        PhotoMatchType expected;
    };
    const std::vector<Case> cases{
        {"0, 1 and 2 seconds",
         {photo("b0.jpg", "2024:05:01 10:00:00", false),
          photo("b1.jpg", "2024:05:01 10:00:01", false),
          photo("b2.jpg", "2024:05:01 10:00:02", false)},
         PhotoMatchType::burst},
        {"3 seconds apart",
         {photo("s0.jpg", "2024:05:01 10:00:00", false),
          photo("s3.jpg", "2024:05:01 10:00:03", false)},
         PhotoMatchType::similar},
        {"two marked screenshots 1 second apart",
         {photo("m0.jpg", "2024:05:01 10:00:00", true),
          photo("m1.jpg", "2024:05:01 10:00:01", true)},
         PhotoMatchType::screenshot},
        {"one marked, one not, 1 second apart",
         {photo("n0.jpg", "2024:05:01 10:00:00", true),
          photo("n1.jpg", "2024:05:01 10:00:01", false)},
         PhotoMatchType::burst},
        {"a photo without any time",
         {photo("t0.jpg", "2024:05:01 10:00:00", false), tree / "vanished.jpg"},
         PhotoMatchType::similar},
        {"file times 2 seconds apart",
         {timedByFile("f0.jpg", 1000), timedByFile("f2.jpg", 1002)},
         PhotoMatchType::burst},
    };
    for (const auto &c : cases) {
        if (std::find(c.photos.begin(), c.photos.end(), std::filesystem::path{}) != c.photos.end())
            continue; // no extended attributes here
        EXPECT_EQ(classifyCluster(c.photos), c.expected) << c.name;
    }
}

TEST(ClusterClassificationTest, burstSpanIncludesItsEndAndNoMore)
{
    TestTree tree;
    const auto at = [&](const std::string &name, std::chrono::milliseconds since) {
        const auto file = tree.write(name, "not an image");
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::from_sys(
                                                   std::chrono::sys_time<std::chrono::milliseconds>{
                                                       std::chrono::seconds{fileTime} + since}));
        return file;
    };
    using std::chrono::milliseconds;
    EXPECT_EQ(classifyCluster({at("a", milliseconds{0}), at("b", milliseconds{2000})}),
              SorrelCore::PhotoMatchType::burst);
    EXPECT_EQ(classifyCluster({at("c", milliseconds{0}), at("d", milliseconds{2100})}),
              SorrelCore::PhotoMatchType::similar);
}

TEST(SharpnessTest, scoresFollowTheEdgesOfTheWorkingCopy)
{
    TestTree tree;
    QImage checkerboard(400, 300, QImage::Format_RGB32);
    {
        QPainter painter(&checkerboard);
        for (int y = 0; y < 300; y += 20)
            for (int x = 0; x < 400; x += 20)
                painter.fillRect(x, y, 20, 20, ((x + y) / 20) % 2 ? Qt::black : Qt::white);
    }
    QImage flat(300, 200, QImage::Format_RGB32);
    flat.fill(QColor(128, 128, 128));
    const auto sharpFile = tree / "sharp.png";
    const auto blurredFile = tree / "blurred.png";
    const auto flatFile = tree / "flat.png";
    writeBytes(sharpFile, pngBytes(checkerboard));
    writeBytes(blurredFile, pngBytes(blurred(checkerboard, 3)));
    writeBytes(flatFile, pngBytes(flat));
    const auto textFile = tree.write("notes.png", "text, not an image");

    const auto sharp = blurScore(sharpFile);
    const auto soft = blurScore(blurredFile);
    ASSERT_TRUE(sharp && soft);
    EXPECT_GT(*sharp, *soft * 2);
    EXPECT_EQ(blurScore(flatFile), 0.0);
    EXPECT_EQ(blurScore(textFile), std::nullopt);
    EXPECT_EQ(blurScore(tree / "missing.png"), std::nullopt);

    struct Case
    {
        QSize input;
        QSize working;
    };
    for (const auto &c : std::vector<Case>{{{100, 50}, {256, 128}},
                                           {{1000, 4000}, {64, 256}},
                                           {{10000, 1}, {256, 1}},
                                           {{1, 1}, {256, 256}}}) {
        QImage image(c.input, QImage::Format_RGB32);
        image.fill(Qt::white);
        EXPECT_EQ(laplacianResponse(image).size(), c.working)
            << c.input.width() << "x" << c.input.height();
    }
}

TEST(SharpnessTest, varianceIsThePopulationVarianceOfTheGreyLevels)
{
    QImage half(4, 2, QImage::Format_Grayscale8);
    half.fill(0);
    for (int x = 0; x < 4; ++x)
        half.scanLine(0)[x] = 255;
    QImage ramp(4, 1, QImage::Format_Grayscale8);
    for (int x = 0; x < 4; ++x)
        ramp.scanLine(0)[x] = static_cast<uchar>(x); // 0, 1, 2, 3: mean 1.5, variance 1.25
    EXPECT_DOUBLE_EQ(grayscaleVariance(half), 127.5 * 127.5);
    EXPECT_DOUBLE_EQ(grayscaleVariance(ramp), 1.25);
    EXPECT_EQ(grayscaleVariance(QImage()), 0.0);
}

} // namespace
} // namespace SorrelPhotos
