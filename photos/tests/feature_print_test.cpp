#include "photos/FeaturePrint.h"
#include "photos/ImageDecoding.h"
#include "photos/PhotoSimilarityError.h"

#include "duplicates/tests/support/TestTree.h"
#include "photos/tests/support/SyntheticPhotos.h"

#include <gtest/gtest.h>

#include <QImage>

#include <bit>
#include <cmath>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace SorrelPhotos {
namespace {

using namespace SorrelTestSupport;

// The engine's unchanged rule: two photos are similar when their distance is below this.
constexpr float engineThreshold = 0.3f;

// A variant of a scene, written to a file as a user's library would hold it.
struct Variant
{
    const char *name;
    std::function<QByteArray(const QImage &)> bytes;
    bool mustJoin; // with the original, saved as a JPEG of quality 92
};

const std::vector<Variant> &calibrationTable()
{
    static const std::vector<Variant> table{
        {"JPEG quality 95", [](const QImage &i) { return jpegBytes(i, 95); }, true},
        {"JPEG quality 75", [](const QImage &i) { return jpegBytes(i, 75); }, true},
        {"JPEG quality 50", [](const QImage &i) { return jpegBytes(i, 50); }, true},
        {"JPEG quality 30", [](const QImage &i) { return jpegBytes(i, 30); }, true},
        {"PNG", [](const QImage &i) { return pngBytes(i); }, true},
        {"resized to 50%", [](const QImage &i) { return jpegBytes(resized(i, 0.5), 85); }, true},
        {"resized to 200%", [](const QImage &i) { return jpegBytes(resized(i, 2.0), 85); }, true},
        {"resized to 15%", [](const QImage &i) { return jpegBytes(resized(i, 0.15), 85); }, true},
        {"3% cropped", [](const QImage &i) { return jpegBytes(cropped(i, 0.03), 85); }, true},
        {"2% shifted", [](const QImage &i) { return jpegBytes(shifted(i, 0.02), 85); }, true},
        {"8% brighter", [](const QImage &i) { return jpegBytes(brightened(i, 1.08), 85); }, true},
        {"8% darker", [](const QImage &i) { return jpegBytes(brightened(i, 0.92), 85); }, true},
        {"stored sideways with an orientation tag",
         [](const QImage &i) { return jpegStoredSideways(i, 85); }, true},
        {"HEIC", [](const QImage &i) { return heicBytes(i); }, true},
        {"TIFF", [](const QImage &i) { return tiffBytes(i); }, true},
        {"hue turned by 90 degrees",
         [](const QImage &i) { return jpegBytes(hueShifted(i, 90), 85); }, false},
        {"hue turned by 180 degrees",
         [](const QImage &i) { return jpegBytes(hueShifted(i, 180), 85); }, false},
        {"mirrored", [](const QImage &i) { return jpegBytes(mirrored(i), 85); }, false},
    };
    return table;
}

// Scenes 1 to 48, and scene 1036, whose 3% crop flips 16 hash bits, the most seen.
const std::vector<unsigned> sceneSeeds = [] {
    std::vector<unsigned> seeds;
    for (unsigned seed = 1; seed <= 48; ++seed)
        seeds.push_back(seed);
    seeds.push_back(1036);
    return seeds;
}();
// HEIC encoding is slow; a few scenes show that the HEIF path decodes alike.
constexpr unsigned heicScenes = 4;

// The two parts of a distance, for the calibration report: differing hash bits and the RMS
// difference of the colour grids.
std::pair<int, float> parts(const FeaturePrint &a, const FeaturePrint &b)
{
    float squares = 0;
    for (std::size_t i = 0; i < a.colour.size(); ++i)
        squares += (a.colour[i] - b.colour[i]) * (a.colour[i] - b.colour[i]);
    return {std::popcount(a.hash ^ b.hash), std::sqrt(squares / a.colour.size())};
}

// Per kind of pair: the range of hash bits and of colour RMS seen.
struct Spread
{
    int fewestBits = 64, mostBits = 0;
    float leastColour = 1e9f, mostColour = 0;
    void add(std::pair<int, float> seen)
    {
        fewestBits = std::min(fewestBits, seen.first);
        mostBits = std::max(mostBits, seen.first);
        leastColour = std::min(leastColour, seen.second);
        mostColour = std::max(mostColour, seen.second);
    }
};

TEST(FeaturePrintTest, calibrationTableJoinsNearCopiesAndKeepsOtherPicturesApart)
{
    TestTree tree;
    std::vector<FeaturePrint> originals;
    float worstJoin = 0;       // the largest distance among pairs that must join
    float closestApart = 1e9f; // the smallest distance among pairs that must stay apart
    std::map<std::string, Spread> spreadByVariant;
    for (const unsigned seed : sceneSeeds) {
        const QImage scene = drawScene(seed);
        const auto original = tree / ("scene" + std::to_string(seed) + ".jpg");
        writeBytes(original, jpegBytes(scene, 92));
        const FeaturePrint base = featurePrint(original);
        originals.push_back(base);
        EXPECT_EQ(featurePrintDistance(base, base), 0.0f) << seed;

        for (const auto &variant : calibrationTable()) {
            const bool heic = std::string(variant.name) == "HEIC";
            if (heic && seed > heicScenes)
                continue;
            const QByteArray bytes = variant.bytes(scene);
            if (bytes.isEmpty())
                continue; // no HEVC encoder on this machine
            const auto file = tree / ("variant" + std::to_string(seed) + ".img");
            writeBytes(std::string(variant.name) == "HEIC" ? file.string() + ".heic"
                                                           : file.string() + ".jpg",
                       bytes);
            const auto written = std::string(variant.name) == "HEIC" ? file.string() + ".heic"
                                                                     : file.string() + ".jpg";
            const FeaturePrint print = featurePrint(written);
            const float distance = featurePrintDistance(base, print);
            EXPECT_EQ(distance, featurePrintDistance(print, base)) << variant.name;
            spreadByVariant[variant.name].add(parts(base, print));
            if (variant.mustJoin) {
                EXPECT_LT(distance, engineThreshold) << variant.name << ", scene " << seed;
                worstJoin = std::max(worstJoin, distance);
            } else {
                EXPECT_GE(distance, engineThreshold) << variant.name << ", scene " << seed;
                closestApart = std::min(closestApart, distance);
            }
        }
    }
    // Different scenes never join.
    for (std::size_t a = 0; a < originals.size(); ++a) {
        for (std::size_t b = a + 1; b < originals.size(); ++b) {
            const float distance = featurePrintDistance(originals[a], originals[b]);
            EXPECT_GE(distance, engineThreshold) << "scenes " << a + 1 << " and " << b + 1;
            closestApart = std::min(closestApart, distance);
            spreadByVariant["different scene"].add(parts(originals[a], originals[b]));
        }
    }
    for (const auto &[name, spread] : spreadByVariant)
        std::cout << std::fixed << std::setprecision(3) << "  " << std::setw(40) << std::left
                  << name << " bits " << spread.fewestBits << " to " << spread.mostBits
                  << ", colour RMS " << spread.leastColour << " to " << spread.mostColour << '\n';
    std::cout << "largest joining distance " << worstJoin << ", smallest separating distance "
              << closestApart << '\n';
}

TEST(FeaturePrintTest, distanceFollowsTheTwoCalibratedScales)
{
    FeaturePrint a;
    struct Case
    {
        const char *name;
        std::uint64_t hash;
        float colourOffset; // added to every colour value
        bool joins;
    };
    const std::vector<Case> cases{
        {"17 bits differ", (std::uint64_t{1} << 17) - 1, 0.0f, true},
        {"18 bits differ", (std::uint64_t{1} << 18) - 1, 0.0f, false},
        {"colour RMS 0.059", 0, 0.059f, true},
        {"colour RMS 0.061", 0, 0.061f, false},
        {"both small", 0b1011, 0.05f, true},
    };
    for (const auto &c : cases) {
        FeaturePrint b = a;
        b.hash = c.hash;
        for (auto &value : b.colour)
            value += c.colourOffset;
        EXPECT_EQ(featurePrintDistance(a, b) < engineThreshold, c.joins) << c.name;
    }
}

TEST(FeaturePrintTest, aPhotoIsDecodedByItsContentWhateverItsName)
{
    TestTree tree;
    const QImage scene = drawScene(5);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *ownExtension;
        const char *claimedExtension;
    };
    const std::vector<Case> cases{
        {"JPEG named as HEIC", jpegBytes(scene, 85), ".jpg", ".heic"},
        {"HEIC named as JPEG", heicBytes(scene), ".heic", ".jpg"},
        {"PNG named as JPEG", pngBytes(scene), ".png", ".JPG"},
        {"TIFF named as PNG", tiffBytes(scene), ".tif", ".png"},
    };
    for (const auto &c : cases) {
        if (c.bytes.isEmpty())
            continue; // no encoder for this format here
        const auto named = tree / (std::string("named") + c.ownExtension);
        const auto misnamed = tree / (std::string("misnamed") + c.claimedExtension);
        writeBytes(named, c.bytes);
        writeBytes(misnamed, c.bytes);
        EXPECT_EQ(featurePrint(misnamed), featurePrint(named)) << c.name;
    }
}

TEST(FeaturePrintTest, unreadablePhotosFailAloneAndCleanly)
{
    TestTree tree;
    const QByteArray good = jpegBytes(drawScene(3), 85);
    // A JPEG whose frame header claims 60,000 x 60,000 pixels.
    QByteArray hugeJpeg = jpegBytes(drawScene(4, 16, 16), 80);
    const auto frame = hugeJpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frame, 0);
    for (const int at : {5, 7}) {
        hugeJpeg[frame + at] = static_cast<char>(60'000 >> 8);
        hugeJpeg[frame + at + 1] = static_cast<char>(60'000 & 0xff);
    }
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *extension;
    };
    const std::vector<Case> cases{
        {"text named as a JPEG", "just some text", ".jpg"},
        {"empty file", "", ".png"},
        {"JPEG cut after its header", good.left(300), ".jpg"},
        {"dimensions beyond the limits", hugeJpeg, ".JPG"},
        {"garbage named as HEIC", "....ftypheic garbage", ".heic"},
        {"SVG named as PNG",
         "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>"
         "<rect width='400' height='300' fill='red'/></svg>",
         ".png"},
    };
    for (const auto &c : cases) {
        const auto file = tree / (std::string("bad") + c.extension);
        writeBytes(file, c.bytes);
        EXPECT_THROW(featurePrint(file), ImageDecodeError) << c.name;
    }
    try {
        featurePrint(tree / "bad.JPG");
    } catch (const ImageDecodeError &error) {
        EXPECT_NE(std::string(error.what()).find("limits"), std::string::npos) << error.what();
    }
    const auto fifo = tree / "pipe.jpg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(featurePrint(fifo), ImageDecodeError) << "a FIFO never blocks the decoder";
    EXPECT_THROW(featurePrintOfImage(QImage()), PhotoSimilarityError);
}

} // namespace
} // namespace SorrelPhotos
