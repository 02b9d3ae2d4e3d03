#include "platform/PropertyList.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>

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
