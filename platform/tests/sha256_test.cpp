#include "platform/Sha256.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace SorrelPlatform;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

TEST(Sha256, KnownVectors)
{
    struct Case
    {
        const char *name;
        std::string input;
        const char *digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(sha256Hex(c.input), c.digest) << c.name;

        // Fed in uneven pieces, the digest is the same.
        Sha256 digest;
        for (std::size_t start = 0; start < c.input.size(); start += 7919)
            digest.update(std::string_view(c.input).substr(start, 7919));
        EXPECT_EQ(digest.finishHex(), c.digest) << c.name;
    }
}

TEST(Sha256, FilesAreHashedWholeOrByPrefix)
{
    TempFolder temp;
    // Longer than one read block, and not a multiple of it.
    std::string contents;
    for (int index = 0; contents.size() < 3 * 1024 * 1024 + 17; ++index)
        contents += std::to_string(index) + ",";
    writeFile(temp / "data", contents);
    writeFile(temp / "empty", "");

    EXPECT_EQ(sha256OfFile(temp / "data"), sha256Hex(contents));
    EXPECT_EQ(sha256OfFile(temp / "empty"), sha256Hex(""));

    struct Case
    {
        std::size_t maxBytes;
        std::size_t expectedLength;
    };
    const Case cases[] = {{0, 0},
                          {5, 5},
                          {1024 * 1024, 1024 * 1024},
                          {contents.size(), contents.size()},
                          {contents.size() + 100, contents.size()}};
    for (const Case &c : cases) {
        EXPECT_EQ(sha256OfFilePrefix(temp / "data", c.maxBytes),
                  sha256Hex(std::string_view(contents).substr(0, c.expectedLength)))
            << c.maxBytes;
    }

    // Several files fed into one digest hash as their concatenation.
    writeFile(temp / "tail", "tail");
    Sha256 digest;
    EXPECT_TRUE(addFileToSha256(digest, temp / "data"));
    EXPECT_TRUE(addFileToSha256(digest, temp / "tail"));
    EXPECT_EQ(digest.finishHex(), sha256Hex(contents + "tail"));
}

TEST(Sha256, UnreadableOrStoppedGivesNothing)
{
    TempFolder temp;
    writeFile(temp / "data", std::string(3 * 1024 * 1024, 'x'));
    std::filesystem::create_directory(temp / "folder");
    ASSERT_EQ(mkfifo((temp / "fifo").c_str(), 0600), 0);

    for (const char *name : {"missing", "folder", "fifo"}) {
        EXPECT_EQ(sha256OfFile(temp / name), std::nullopt) << name;
        EXPECT_EQ(sha256OfFilePrefix(temp / name, 10), std::nullopt) << name;
        Sha256 digest;
        EXPECT_FALSE(addFileToSha256(digest, temp / name)) << name;
    }

    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(sha256OfFile(temp / "data", stopped.get_token()), std::nullopt);
}
