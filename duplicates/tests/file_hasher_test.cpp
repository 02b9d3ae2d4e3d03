#include "duplicates/FileHasher.h"

#include "core/Errors.h"
#include "duplicates/OldestModifiedKeepRule.h"

#include "duplicates/tests/support/TestTree.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <vector>

namespace SorrelDuplicates {
namespace {

using SorrelTestSupport::TestTree;

TEST(FileHasherTest, digestsMatchKnownValuesForPrefixesAndWholeFiles)
{
    TestTree tree;
    const std::string big = SorrelTestSupport::patternBytes(3 * 1024 * 1024 + 17, 7);
    const auto empty = tree.write("empty", "");
    const auto abc = tree.write("abc", "abc");
    const auto bigFile = tree.write("big.bin", big);
    const auto prefix = tree.write("prefix.bin", big.substr(0, 4096));

    struct Case
    {
        const char *name;
        std::string actual;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"empty file, whole", FileHasher::fullHash(empty),
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"empty file, prefix", FileHasher::partialHash(empty, 4096), FileHasher::fullHash(empty)},
        {"abc, whole", FileHasher::fullHash(abc),
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"prefix longer than the file", FileHasher::partialHash(abc, 4096),
         FileHasher::fullHash(abc)},
        {"prefix of 2 bytes", FileHasher::partialHash(abc, 2),
         "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603"},
        {"first 4,096 bytes of a large file", FileHasher::partialHash(bigFile, 4096),
         FileHasher::fullHash(prefix)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
        EXPECT_EQ(c.actual.size(), 64u) << c.name;
    }
    // A file of several blocks hashes as one stream, not as separate blocks.
    EXPECT_NE(FileHasher::fullHash(bigFile), FileHasher::partialHash(bigFile, 1024 * 1024));

    EXPECT_THROW(FileHasher::fullHash(tree / "missing"), std::filesystem::filesystem_error);
    EXPECT_THROW(FileHasher::partialHash(tree / "missing", 4096),
                 std::filesystem::filesystem_error);
    EXPECT_THROW(FileHasher::fullHash(tree.root()), std::filesystem::filesystem_error);
}

TEST(FileHasherTest, aFingerprintFollowsEveryByteAndTheLength)
{
    const std::string base = SorrelTestSupport::patternBytes(4096, 9);
    const auto fingerprint = [](const std::string &bytes) {
        return FileHasher::fingerprint(std::span<const char>(bytes.data(), bytes.size()));
    };
    EXPECT_EQ(fingerprint(base), fingerprint(std::string(base)));
    // One byte changed anywhere (in a full block, at a block's edges, in the tail), or the
    // length changed by zeros that the tail's padding would otherwise hide.
    for (const std::size_t at : {0, 7, 8, 31, 32, 4000, 4095}) {
        std::string changed = base;
        changed[at] = static_cast<char>(changed[at] ^ 1);
        EXPECT_NE(fingerprint(changed), fingerprint(base)) << "byte " << at;
    }
    const std::vector<std::pair<std::string, std::string>> lengths{
        {"", std::string(1, '\0')},
        {"abc", std::string("abc\0", 4)},
        {base.substr(0, 4064), base.substr(0, 4064) + std::string(32, '\0')},
    };
    for (const auto &[shorter, longer] : lengths)
        EXPECT_NE(fingerprint(shorter), fingerprint(longer)) << shorter.size();

    // What it covers in a file: the bytes that the partial digest covers.
    TestTree tree;
    const auto file = tree.write("big.bin", base + "tail");
    const auto prefix = FileHasher::readPrefix(file, 4096);
    EXPECT_EQ(std::string(prefix.data(), prefix.size()), base);
    EXPECT_THROW(FileHasher::readPrefix(tree / "missing", 4096), std::filesystem::filesystem_error);
}

TEST(FileHasherTest, hexStringWritesTwoLowerCaseDigitsPerByte)
{
    const std::array<std::uint8_t, 4> bytes{0x00, 0x0a, 0xbc, 0xff};
    EXPECT_EQ(FileHasher::hexString(bytes), "000abcff");
    EXPECT_EQ(FileHasher::hexString({}), "");
}

TEST(OldestModifiedKeepRuleTest, keepsTheOldestThenTheFirstListed)
{
    using SorrelCore::ScanItem;
    using SorrelCore::Timestamp;
    const auto at = [](std::int64_t seconds) {
        return std::optional<Timestamp>(Timestamp{std::chrono::seconds{seconds}});
    };
    const auto item = [](std::optional<Timestamp> modified) {
        ScanItem made;
        made.id = SorrelCore::Uuid::generate();
        made.lastModifiedAt = modified;
        return made;
    };
    struct Case
    {
        const char *name;
        std::vector<std::optional<Timestamp>> times;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {"oldest in the middle", {at(300), at(100), at(200)}, 1},
        {"equal oldest times go to the first", {at(300), at(100), at(100)}, 1},
        {"no times at all: the first", {std::nullopt, std::nullopt}, 0},
        {"absent time counts as the far future", {std::nullopt, at(5)}, 1},
        {"a present time is not replaced by an absent one", {at(5), std::nullopt}, 0},
        {"a single item", {at(1)}, 0},
    };
    for (const auto &c : cases) {
        std::vector<ScanItem> items;
        for (const auto &time : c.times)
            items.push_back(item(time));
        EXPECT_EQ(oldestModifiedKeepRule(items), items[c.expected].id) << c.name;
    }
    EXPECT_TRUE(oldestModifiedKeepRule({}).isNil());
}

TEST(FileHasherTest, aWholeFileHashEndsAtTheNextBlockOnceStopped)
{
    TestTree tree;
    const auto file = tree.write("large.bin", SorrelTestSupport::patternBytes(1024 * 1024, 3));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(FileHasher::fullHash(file, stopped.get_token()), SorrelCore::CancellationError);
    // A token that is never triggered changes nothing.
    EXPECT_EQ(FileHasher::fullHash(file, std::stop_source().get_token()),
              FileHasher::fullHash(file));
    // A file that cannot be read is still that error, not a cancellation.
    EXPECT_THROW(FileHasher::fullHash(tree.root() / "missing", std::stop_source().get_token()),
                 std::filesystem::filesystem_error);
}

} // namespace
} // namespace SorrelDuplicates
