#include "reports/TextRenderers.h"

#include "core/Json.h"
#include "reports/ReportFormatting.h"

#include <algorithm>

namespace SorrelReports {

namespace {

std::string escapeHTML(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : SorrelCore::sanitizedUtf8(text)) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string escapeMarkdownCell(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '|')
            out += "\\|";
        else
            out.push_back(c);
    }
    return out;
}

// A spreadsheet reads a cell that starts with one of these as a formula, so that a file named
// "=HYPERLINK(...)" would run when the report is opened; a leading apostrophe makes it text.
bool startsLikeAFormula(std::string_view text)
{
    return !text.empty() &&
           std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

std::string escapeCSV(std::string_view cell)
{
    const std::string text = startsLikeAFormula(cell) ? "'" + std::string(cell) : std::string(cell);
    if (text.find_first_of(",\"\n") == std::string::npos)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += "\"\"";
        else
            out.push_back(c);
    }
    out += '"';
    return out;
}

// A tiny JSON value: strings, arrays and objects are all a report needs. An object keeps its
// keys beside its members and is written with the keys in byte order.
struct JsonValue
{
    enum class Kind { string, array, object };
    Kind kind = Kind::string;
    std::string text;
    std::vector<std::string> keys;  // objects only
    std::vector<JsonValue> members; // array elements, or object values beside keys

    static JsonValue string(std::string_view value)
    {
        return {Kind::string, SorrelCore::sanitizedUtf8(value), {}, {}};
    }
    static JsonValue array() { return {Kind::array, {}, {}, {}}; }
    static JsonValue object() { return {Kind::object, {}, {}, {}}; }
    void add(std::string_view key, JsonValue value)
    {
        keys.push_back(SorrelCore::sanitizedUtf8(key));
        members.push_back(std::move(value));
    }
};

void writeJsonString(std::string &out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0x0F]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void writeJson(std::string &out, const JsonValue &value, int depth)
{
    if (value.kind == JsonValue::Kind::string) {
        writeJsonString(out, value.text);
        return;
    }
    const bool isObject = value.kind == JsonValue::Kind::object;
    const char open = isObject ? '{' : '[';
    const char close = isObject ? '}' : ']';
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string closingIndent(static_cast<std::size_t>(depth) * 2, ' ');
    out.push_back(open);
    out += "\n";
    if (value.members.empty())
        out += "\n";
    std::vector<std::size_t> order(value.members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (isObject)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return value.keys[a] < value.keys[b];
        });
    for (std::size_t n = 0; n < order.size(); ++n) {
        out += indent;
        if (isObject) {
            writeJsonString(out, value.keys[order[n]]);
            out += " : ";
        }
        writeJson(out, value.members[order[n]], depth + 1);
        out += n + 1 < order.size() ? ",\n" : "\n";
    }
    out += closingIndent;
    out.push_back(close);
}

JsonValue rowObjects(const ReportTable &table)
{
    JsonValue rows = JsonValue::array();
    rows.members.reserve(table.rows.size());
    for (const auto &row : table.rows) {
        JsonValue object = JsonValue::object();
        const std::size_t count = std::min(row.size(), table.columns.size());
        for (std::size_t i = 0; i < count; ++i)
            object.add(table.columns[i], JsonValue::string(row[i]));
        rows.members.push_back(std::move(object));
    }
    return rows;
}

} // namespace

std::string renderHTML(std::string_view title, const std::vector<ReportTable> &tables)
{
    const bool headings = tables.size() > 1;
    std::string out = "<html><head><meta charset=\"utf-8\"><title>";
    out += escapeHTML(title);
    out += "</title></head><body><h1>";
    out += escapeHTML(title);
    out += "</h1>";
    for (const auto &table : tables) {
        if (headings)
            out += "<h2>" + escapeHTML(table.title) + "</h2>";
        out += "<p>" + escapeHTML(table.summaryLine) + "</p>";
        out += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr>";
        for (const auto &column : table.columns)
            out += "<th>" + escapeHTML(column) + "</th>";
        out += "</tr>";
        for (const auto &row : table.rows) {
            out += "<tr>";
            for (const auto &cell : row)
                out += "<td>" + escapeHTML(cell) + "</td>";
            out += "</tr>";
        }
        out += "</table>";
    }
    out += "</body></html>";
    return out;
}

std::string renderMarkdown(std::string_view title, const std::vector<ReportTable> &tables)
{
    const bool headings = tables.size() > 1;
    std::vector<std::string> lines;
    lines.push_back("# " + std::string(title));
    lines.emplace_back();
    for (const auto &table : tables) {
        lines.push_back(headings ? "## " + table.title : std::string());
        lines.push_back(table.summaryLine);
        lines.emplace_back();
        lines.push_back("| " + joined(table.columns, " | ") + " |");
        lines.push_back(
            "| " + joined(std::vector<std::string>(table.columns.size(), "---"), " | ") + " |");
        for (const auto &row : table.rows) {
            std::vector<std::string> cells;
            cells.reserve(row.size());
            for (const auto &cell : row)
                cells.push_back(escapeMarkdownCell(cell));
            lines.push_back("| " + joined(cells, " | ") + " |");
        }
        lines.emplace_back();
    }
    return SorrelCore::sanitizedUtf8(joined(lines, "\n"));
}

std::string renderCSV(const std::vector<ReportTable> &tables)
{
    const bool headings = tables.size() > 1;
    std::string out;
    for (const auto &table : tables) {
        if (headings)
            out += "# " + table.title + "\r\n";
        std::vector<std::string> fields;
        for (const auto &column : table.columns)
            fields.push_back(escapeCSV(column));
        out += joined(fields, ",") + "\r\n";
        for (const auto &row : table.rows) {
            fields.clear();
            for (const auto &cell : row)
                fields.push_back(escapeCSV(cell));
            out += joined(fields, ",") + "\r\n";
        }
        out += "\r\n";
    }
    return SorrelCore::sanitizedUtf8(out);
}

std::string renderJSON(std::string_view title, const std::vector<ReportTable> &tables)
{
    JsonValue top = JsonValue::object();
    top.add("title", JsonValue::string(title));
    if (tables.size() <= 1) {
        top.add("summary", JsonValue::string(tables.empty() ? "" : tables[0].summaryLine));
        top.add("rows", tables.empty() ? JsonValue::array() : rowObjects(tables[0]));
    } else {
        JsonValue sections = JsonValue::array();
        for (const auto &table : tables) {
            JsonValue section = JsonValue::object();
            section.add("title", JsonValue::string(table.title));
            section.add("summary", JsonValue::string(table.summaryLine));
            section.add("rows", rowObjects(table));
            sections.members.push_back(std::move(section));
        }
        top.add("sections", std::move(sections));
    }
    std::string out;
    writeJson(out, top, 0);
    return out;
}

} // namespace SorrelReports
