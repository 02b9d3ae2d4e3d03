#include "reports/TextRenderers.h"

#include <gtest/gtest.h>

namespace SorrelReports {
namespace {

const ReportTable people{
    .title = "People",
    .columns = {"Name", "Note"},
    .rows = {{"Ann", "a|b"}, {"B&<c>", "x,\"y\"\nz"}},
    .summaryLine = "2 people",
};
const ReportTable empty{.title = "Nobody", .columns = {"Name"}, .rows = {}, .summaryLine = "0"};

struct Case
{
    const char *name;
    std::vector<ReportTable> tables;
    std::string html;
    std::string markdown;
    std::string csv;
    std::string json;
};

const Case cases[] = {
    {
        "no tables",
        {},
        "<html><head><meta charset=\"utf-8\"><title>T</title></head><body><h1>T</h1></body></html>",
        "# T\n",
        "",
        "{\n  \"rows\" : [\n\n  ],\n  \"summary\" : \"\",\n  \"title\" : \"T\"\n}",
    },
    {
        "one table",
        {people},
        "<html><head><meta charset=\"utf-8\"><title>T</title></head><body><h1>T</h1>"
        "<p>2 people</p><table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr><th>Name</th>"
        "<th>Note</th></tr><tr><td>Ann</td><td>a|b</td></tr><tr><td>B&amp;&lt;c&gt;</td>"
        "<td>x,\"y\"\nz</td></tr></table></body></html>",
        "# T\n\n\n2 people\n\n| Name | Note |\n| --- | --- |\n| Ann | a\\|b |\n"
        "| B&<c> | x,\"y\"\nz |\n",
        "Name,Note\r\nAnn,a|b\r\nB&<c>,\"x,\"\"y\"\"\nz\"\r\n\r\n",
        "{\n  \"rows\" : [\n    {\n      \"Name\" : \"Ann\",\n      \"Note\" : \"a|b\"\n    },\n"
        "    {\n      \"Name\" : \"B&<c>\",\n      \"Note\" : \"x,\\\"y\\\"\\nz\"\n    }\n  ],\n"
        "  \"summary\" : \"2 people\",\n  \"title\" : \"T\"\n}",
    },
    {
        "two tables, the second without rows",
        {people, empty},
        "<html><head><meta charset=\"utf-8\"><title>T</title></head><body><h1>T</h1>"
        "<h2>People</h2><p>2 people</p><table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
        "<tr><th>Name</th><th>Note</th></tr><tr><td>Ann</td><td>a|b</td></tr><tr>"
        "<td>B&amp;&lt;c&gt;</td><td>x,\"y\"\nz</td></tr></table><h2>Nobody</h2><p>0</p>"
        "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr><th>Name</th></tr></table>"
        "</body></html>",
        "# T\n\n## People\n2 people\n\n| Name | Note |\n| --- | --- |\n| Ann | a\\|b |\n"
        "| B&<c> | x,\"y\"\nz |\n\n## Nobody\n0\n\n| Name |\n| --- |\n",
        "# People\r\nName,Note\r\nAnn,a|b\r\nB&<c>,\"x,\"\"y\"\"\nz\"\r\n\r\n# Nobody\r\nName\r\n"
        "\r\n",
        "{\n  \"sections\" : [\n    {\n      \"rows\" : [\n        {\n          \"Name\" : "
        "\"Ann\",\n"
        "          \"Note\" : \"a|b\"\n        },\n        {\n          \"Name\" : \"B&<c>\",\n"
        "          \"Note\" : \"x,\\\"y\\\"\\nz\"\n        }\n      ],\n"
        "      \"summary\" : \"2 people\",\n      \"title\" : \"People\"\n    },\n    {\n"
        "      \"rows\" : [\n\n      ],\n      \"summary\" : \"0\",\n      \"title\" : \"Nobody\"\n"
        "    }\n  ],\n  \"title\" : \"T\"\n}",
    },
};

TEST(TextRenderers, RenderEachLayoutByteForByte)
{
    for (const auto &c : cases) {
        EXPECT_EQ(renderHTML("T", c.tables), c.html) << c.name;
        EXPECT_EQ(renderMarkdown("T", c.tables), c.markdown) << c.name;
        EXPECT_EQ(renderCSV(c.tables), c.csv) << c.name;
        EXPECT_EQ(renderJSON("T", c.tables), c.json) << c.name;
    }
}

TEST(TextRenderers, EscapeOnlyWhatEachFormatAsks)
{
    const ReportTable table{.title = "t",
                            .columns = {"Path", "Cell"},
                            .rows = {{"/tmp/a b", "&amp;"}, {"x", "a\r"}},
                            .summaryLine = "s"};
    // An entity already in the text is escaped again.
    EXPECT_NE(renderHTML("T", {table}).find("<td>&amp;amp;</td>"), std::string::npos);
    // A carriage return alone does not cause quoting; spaces stay.
    EXPECT_EQ(renderCSV({table}), "Path,Cell\r\n/tmp/a b,&amp;\r\nx,a\r\r\n\r\n");
    // JSON writes every "/" as "\/".
    EXPECT_NE(renderJSON("T", {table}).find("\"Path\" : \"\\/tmp\\/a b\""), std::string::npos);
}

TEST(TextRenderers, CsvWritesACellThatAFormulaCouldStartWithALeadingApostrophe)
{
    const struct
    {
        const char *name;
        std::string cell;
        std::string written;
    } formulaCases[] = {
        {"equals", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"plus", "+1", "'+1"},
        {"minus", "-2+3", "'-2+3"},
        {"at", "@SUM(A1)", "'@SUM(A1)"},
        {"tab", "\tcmd", "'\tcmd"},
        {"carriage return alone", "\r", "'\r"},
        {"with a comma: prefixed, then quoted", "=1,2", "\"'=1,2\""},
        {"a formula character later on", "a=b-c", "a=b-c"},
        {"a leading space", " =1", " =1"},
        {"empty", "", ""},
    };
    for (const auto &c : formulaCases) {
        const ReportTable table{
            .title = "t", .columns = {c.cell}, .rows = {{c.cell}}, .summaryLine = "s"};
        // Column names follow the same rule as cells.
        EXPECT_EQ(renderCSV({table}), c.written + "\r\n" + c.written + "\r\n\r\n") << c.name;
        // Only CSV changes: the other formats keep the cell as it is.
        EXPECT_NE(renderMarkdown("T", {table}).find("| " + c.cell + " |"), std::string::npos)
            << c.name;
    }
}

TEST(TextRenderers, JsonRowStopsAtTheShorterListAndKeysSortInEveryObject)
{
    const ReportTable table{
        .title = "t", .columns = {"b", "a", "c"}, .rows = {{"1", "2"}}, .summaryLine = "s"};
    EXPECT_EQ(renderJSON("T", {table}), "{\n  \"rows\" : [\n    {\n      \"a\" : \"2\",\n"
                                        "      \"b\" : \"1\"\n    }\n  ],\n"
                                        "  \"summary\" : \"s\",\n  \"title\" : \"T\"\n}");
}

TEST(TextRenderers, InvalidUtf8NeverBreaksARenderer)
{
    const ReportTable table{
        .title = "t", .columns = {"Path"}, .rows = {{"bad\xFF name"}}, .summaryLine = "s"};
    const std::string replaced = "bad\xEF\xBF\xBD name";
    EXPECT_NE(renderHTML("T", {table}).find(replaced), std::string::npos);
    EXPECT_NE(renderMarkdown("T", {table}).find(replaced), std::string::npos);
    EXPECT_NE(renderCSV({table}).find(replaced), std::string::npos);
    EXPECT_NE(renderJSON("T", {table}).find(replaced), std::string::npos);
}

} // namespace
} // namespace SorrelReports
