#include "platform/PropertyList.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace SorrelPlatform;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

TEST(PropertyList, WrittenValuesReadBackInBothForms)
{
    const nlohmann::json value = {
        {"CFBundleIdentifier", "com.example.Tool"},
        {"Name", "\xc3\x9c"
                 "ber <&> \"quoted\""},
        {"Enabled", true},
        {"Disabled", false},
        {"Count", 42},
        {"Negative", -7},
        {"Large", 5'000'000'000},
        {"Ratio", 0.25},
        {"ProgramArguments", {"/usr/bin/tool", "--flag", "two words"}},
        {"Nested", {{"Inner", {{"Deeper", {1, 2, 3}}}}, {"Empty", nlohmann::json::object()}}},
        {"EmptyList", nlohmann::json::array()},
    };
    TempFolder temp;
    for (bool binary : {false, true}) {
        const auto path = temp / (binary ? "binary.plist" : "xml.plist");
        ASSERT_TRUE(writePropertyList(value, path, binary)) << binary;
        std::optional<nlohmann::json> read = readPropertyList(path);
        ASSERT_TRUE(read) << binary;
        EXPECT_EQ(*read, value) << binary << " " << read->dump();
    }
    // A value with no property-list form is refused.
    EXPECT_FALSE(writePropertyList({{"Missing", nullptr}}, temp / "null.plist", false));
}

TEST(PropertyList, DatesAndDataBecomeText)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>Created</key>
    <date>2021-03-04T05:06:07Z</date>
    <key>Epoch</key>
    <date>2001-01-01T00:00:00Z</date>
    <key>Before</key>
    <date>1999-12-31T23:59:59Z</date>
    <key>Blob</key>
    <data>AAEC/w==</data>
</dict>
</plist>
)";
    std::optional<nlohmann::json> parsed = parsePropertyList(xml);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (nlohmann::json{{"Created", "2021-03-04T05:06:07.000Z"},
                                       {"Epoch", "2001-01-01T00:00:00.000Z"},
                                       {"Before", "1999-12-31T23:59:59.000Z"},
                                       {"Blob", "AAEC/w=="}}));

    // The binary form carries fractions of a second; they are cut to milliseconds.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "When", plist_new_date(10, 123'456));
    plist_dict_set_item(root, "Bytes", plist_new_data("hi!", 3));
    char *bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plist_free(root);
    ASSERT_NE(bytes, nullptr);
    std::optional<nlohmann::json> binary = parsePropertyList(std::string_view(bytes, length));
    plist_to_bin_free(bytes);
    ASSERT_TRUE(binary);
    EXPECT_EQ(*binary, (nlohmann::json{{"When", "2001-01-01T00:00:10.123Z"}, {"Bytes", "aGkh"}}));
}

TEST(PropertyList, RefusesWhatIsNotAPropertyList)
{
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"plain text", "just some words"},
        {"truncated binary", "bplist00\xd1\x01\x02"},
        {"unclosed xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parsePropertyList(c.bytes), std::nullopt) << c.name;

    TempFolder temp;
    ASSERT_TRUE(writePropertyList({{"Key", std::string(200, 'v')}}, temp / "big.plist", false));
    EXPECT_EQ(readPropertyList(temp / "big.plist", 100), std::nullopt);
    EXPECT_TRUE(readPropertyList(temp / "big.plist"));
    EXPECT_EQ(readPropertyList(temp / "missing.plist"), std::nullopt);
}

namespace {

void appendBigEndian(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::string reference(std::uint64_t object)
{
    std::string out;
    appendBigEndian(out, object, 4);
    return out;
}

// A binary property list of the given encoded objects (object 0 on top), offsets and references
// four bytes wide.
std::string binaryList(const std::vector<std::string> &objects)
{
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const std::string &object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (const std::uint64_t offset : offsets)
        appendBigEndian(out, offset, 4);
    out.append(6, '\0');
    out.push_back(4);
    out.push_back(4);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// `depth` arrays, each holding the next, the last holding the string "x".
std::string binaryNesting(std::size_t depth)
{
    std::vector<std::string> objects;
    for (std::size_t level = 0; level < depth; ++level)
        objects.push_back("\xA1" + reference(level + 1));
    objects.emplace_back("\x51x");
    return binaryList(objects);
}

std::string xmlNesting(std::size_t depth, bool closed = true)
{
    std::string body;
    for (std::size_t level = 0; level < depth; ++level)
        body += "<array>";
    body += "<string>x</string>";
    for (std::size_t level = 0; closed && level < depth; ++level)
        body += "</array>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>\n";
}

} // namespace

TEST(PropertyList, HostileListsAreRefusedWithoutEndingTheProgram)
{
    // A NUL inside a string tripped an assertion in the library, and a deep list overflowed
    // the stack.
    const std::string utf16WithNul("\x62\x00\x6b\x00\x00", 5);
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    const Case cases[] = {
        {"binary string holding a NUL", binaryList({"\xA1" + reference(1), utf16WithNul})},
        {"binary key holding a NUL",
         binaryList({"\xD1" + reference(1) + reference(2), utf16WithNul, "\x51v"})},
        {"binary ASCII string holding a NUL",
         binaryList({"\xA1" + reference(1), std::string("\x52k\0", 3)})},
        {"binary list nested 100,000 deep", binaryNesting(100'000)},
        {"binary list nested one level too deep", binaryNesting(514)},
        {"binary list referring to itself",
         binaryList({"\xA2" + reference(0) + reference(1), "\x51x"})},
        {"binary reference past the end", binaryList({"\xA1" + reference(7)})},
        {"XML string holding a NUL",
         std::string("<plist version=\"1.0\"><string>a\0b</string></plist>", 48)},
        {"XML list nested 100,000 deep", xmlNesting(100'000, false)},
        {"XML list nested one level too deep", xmlNesting(514)},
    };
    for (const Case &c : cases) {
        EXPECT_LT(c.bytes.size(), std::size_t{1} << 20) << c.name;
        EXPECT_FALSE(parsePropertyList(c.bytes)) << c.name;
    }
}

TEST(PropertyList, ListsNestedUpToTheLimitAreRead)
{
    for (const std::size_t depth : {std::size_t{1}, std::size_t{100}, std::size_t{512}}) {
        nlohmann::json expected = "x";
        for (std::size_t level = 0; level < depth; ++level)
            expected = nlohmann::json::array({expected});
        EXPECT_EQ(parsePropertyList(binaryNesting(depth)), expected) << depth;
        EXPECT_EQ(parsePropertyList(xmlNesting(depth)), expected) << depth;
    }
    const std::string dictionary = "<?xml version=\"1.0\"?>\n<!-- <dict> --><plist version=\"1.0\">"
                                   "<dict><key>a</key><array/><key>b</key><string>&lt;dict&gt;"
                                   "</string></dict></plist>";
    EXPECT_EQ(parsePropertyList(dictionary),
              (nlohmann::json{{"a", nlohmann::json::array()}, {"b", "<dict>"}}));
}
