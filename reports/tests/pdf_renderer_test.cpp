#include "reports/DefaultReportGenerator.h"
#include "reports/PdfRenderer.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include <zlib.h>

namespace SorrelReports {
namespace {

namespace fs = std::filesystem;

// Reads a PDF back through poppler's command-line tools.
class PdfFile
{
public:
    explicit PdfFile(const std::string &bytes)
        : m_path(
              fs::temp_directory_path() /
              ("sorrel-report-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pdf"))
    {
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~PdfFile() { fs::remove(m_path); }

    std::string text(int page = 0) const
    {
        const std::string range =
            page > 0 ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
        return run("pdftotext -raw" + range + " '" + m_path.string() + "' -");
    }
    std::string info() const { return run("pdfinfo '" + m_path.string() + "'"); }
    std::string fonts() const { return run("pdffonts '" + m_path.string() + "'"); }
    std::string boundingBoxes() const { return run("pdftotext -bbox '" + m_path.string() + "' -"); }
    int pages() const
    {
        std::smatch match;
        const std::string details = info();
        return std::regex_search(details, match, std::regex("Pages:\\s+(\\d+)"))
                   ? std::stoi(match[1])
                   : -1;
    }

private:
    static std::string run(const std::string &command)
    {
        std::string out;
        if (FILE *pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }
    fs::path m_path;
};

std::vector<std::string> numberedLines(int count)
{
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i)
        lines.push_back("line" + std::to_string(i));
    return lines;
}

using Draw = std::string (*)(std::string_view, const std::vector<std::string> &);
const struct
{
    const char *name;
    Draw draw;
} drawers[] = {{"embedded fonts", drawPDFLines}, {"painted", drawPDFLinesPainted}};

TEST(PdfRenderer, PagesHoldFortyOneThenFortyThreeLines)
{
    const struct
    {
        int lines;
        int pages;
    } cases[] = {{0, 1}, {41, 1}, {42, 2}, {84, 2}, {85, 3}};
    for (const auto &drawer : drawers) {
        for (const auto &c : cases) {
            const std::string bytes = drawer.draw("Title", numberedLines(c.lines));
            ASSERT_FALSE(bytes.empty()) << drawer.name << c.lines;
            PdfFile pdf(bytes);
            EXPECT_EQ(pdf.pages(), c.pages) << drawer.name << c.lines;
            EXPECT_NE(pdf.info().find("612 x 792 pts"), std::string::npos) << drawer.name;
            EXPECT_NE(pdf.fonts().find("LiberationSans-Bold"), std::string::npos) << drawer.name;
            EXPECT_EQ(pdf.text().find("line" + std::to_string(c.lines + 1)), std::string::npos);
            if (c.lines > 0) {
                EXPECT_NE(pdf.text().find("line" + std::to_string(c.lines)), std::string::npos)
                    << drawer.name << c.lines;
            }
        }
    }
}

TEST(PdfRenderer, BaselinesSitWhereTheLayoutPutsThem)
{
    // pdftotext -bbox measures y from the top of the page: baseline 714 is y = 78.
    PdfFile pdf(drawPDFLines("Title", {"first", "", "third"}));
    const std::string boxes = pdf.boundingBoxes();
    const auto box = [&](const std::string &word) {
        std::smatch match;
        const std::regex pattern("yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">" + word +
                                 "<");
        EXPECT_TRUE(std::regex_search(boxes, match, pattern)) << word;
        return std::pair{std::stod(match[1]), std::stod(match[2])};
    };
    for (const auto &[word, y] : {std::pair{"Title", 48.0}, {"first", 78.0}, {"third", 110.0}}) {
        const auto [top, bottom] = box(word);
        EXPECT_LT(top, y) << word;
        EXPECT_GT(bottom, y - 1) << word;
    }
}

TEST(PdfRenderer, WordsStartWhereTheGlyphWidthsPutThem)
{
    // Helvetica's widths at 11 points (thousandths of the size): W 944, i 222, d 556, e 556,
    // space 278, "|" 260. A viewer that places words elsewhere was given wrong widths.
    PdfFile pdf(drawPDFLines("Title", {"Wide  |  iiii"}));
    const std::string boxes = pdf.boundingBoxes();
    const struct
    {
        const char *word;
        double xMin;
        double xMax;
    } cases[] = {
        {"Wide", 48.0, 73.058},
        {"\\|", 79.174, 82.034},
        {"iiii", 88.150, 97.918},
    };
    for (const auto &c : cases) {
        std::smatch match;
        const std::regex pattern("xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" "
                                 "yMax=\"[0-9.]+\">" +
                                 std::string(c.word) + "<");
        ASSERT_TRUE(std::regex_search(boxes, match, pattern)) << c.word;
        EXPECT_NEAR(std::stod(match[1]), c.xMin, 0.01) << c.word;
        EXPECT_NEAR(std::stod(match[2]), c.xMax, 0.01) << c.word;
    }
}

TEST(PdfRenderer, TextOutsideLatinSurvives)
{
    // Cyrillic and Polish are in the embedded font; Armenian is not, and is drawn with a
    // fallback font instead of empty boxes.
    const std::string text =
        PdfFile(drawPDFLines("Überblick", {"Привет żółw café", "Հայերեն"})).text();
    EXPECT_NE(text.find("Überblick"), std::string::npos);
    EXPECT_NE(text.find("Привет żółw café"), std::string::npos);
    EXPECT_NE(text.find("Հայերեն"), std::string::npos);
}

TEST(PdfRenderer, ControlCharactersInALineDrawNothing)
{
    // A cell may hold a line break; the line is still one run of text, and the break shows
    // neither a missing-glyph box nor a gap.
    const struct
    {
        const char *line;
        const char *shown;
    } cases[] = {{"one\rtwo", "onetwo"},
                 {"three\nfour", "threefour"},
                 {"five\x01six", "fivesix"},
                 {"seven\x7F\u0085eight", "seveneight"}};
    for (const auto &drawer : drawers) {
        for (const auto &c : cases) {
            const std::string text = PdfFile(drawer.draw("T", {c.line})).text();
            EXPECT_NE(text.find(c.shown), std::string::npos) << drawer.name << " " << c.shown;
        }
    }
}

// The characters a PDF's fonts copy out as: the targets of every character-map entry
// ("<0003> <0020>" gives U+0020), read from the document's compressed streams.
std::set<char32_t> copiedCharacters(const std::string &pdf)
{
    std::set<char32_t> characters;
    for (std::size_t at = pdf.find("stream\n"); at != std::string::npos;
         at = pdf.find("stream\n", at + 1)) {
        const std::size_t start = at + 7;
        const std::size_t end = pdf.find("\nendstream", start);
        if (end == std::string::npos)
            break;
        std::string plain(1 << 20, '\0');
        uLongf size = plain.size();
        if (uncompress(reinterpret_cast<Bytef *>(plain.data()), &size,
                       reinterpret_cast<const Bytef *>(pdf.data() + start), end - start) != Z_OK)
            continue;
        plain.resize(size);
        if (plain.find("beginbfchar") == std::string::npos)
            continue;
        const std::regex entry("<[0-9A-F]{4}> <([0-9A-F]{4})>");
        for (std::sregex_iterator it(plain.begin(), plain.end(), entry), last; it != last; ++it)
            characters.insert(static_cast<char32_t>(std::stoul((*it)[1], nullptr, 16)));
    }
    return characters;
}

TEST(PdfRenderer, SharedGlyphsCopyOutAsThePlainestCharacter)
{
    // Liberation Sans draws the space and the tab with one glyph.
    const struct
    {
        const char *name;
        std::vector<std::string> lines;
        std::set<char32_t> present;
        std::set<char32_t> absent;
    } cases[] = {
        {"tab before space", {"a\tb", "x y"}, {U' '}, {U'\t'}},
        {"tab alone", {"a\tb"}, {U'\t'}, {}},
        {"space before tab", {"x y", "a\tb"}, {U' '}, {U'\t'}},
    };
    for (const auto &c : cases) {
        const std::set<char32_t> copied = copiedCharacters(drawPDFLines("T", c.lines));
        for (const char32_t character : c.present)
            EXPECT_TRUE(copied.contains(character)) << c.name;
        for (const char32_t character : c.absent)
            EXPECT_FALSE(copied.contains(character)) << c.name;
    }
}

TEST(PdfRenderer, TitleOnTheFirstPageOnlyAndLinesFlowOn)
{
    PdfFile pdf(drawPDFLines("Quarterly Title", numberedLines(42)));
    const std::string first = pdf.text(1);
    const std::string second = pdf.text(2);
    EXPECT_NE(first.find("Quarterly Title"), std::string::npos);
    EXPECT_NE(first.find("line41"), std::string::npos);
    EXPECT_EQ(first.find("line42"), std::string::npos);
    EXPECT_NE(second.find("line42"), std::string::npos);
    EXPECT_EQ(second.find("Quarterly Title"), std::string::npos);
}

TEST(PdfRenderer, TablesBecomeLinesWithUnderlinedTitlesOnlyWhenSeveral)
{
    const ReportTable first{.title = "Twelve chars",
                            .columns = {"A", "B"},
                            .rows = {{"x|y", "/path/é"}},
                            .summaryLine = "1 thing"};
    const ReportTable second{.title = "Other", .columns = {"C"}, .rows = {}, .summaryLine = "0"};

    const std::string single = PdfFile(renderPDF("Report", {first})).text();
    EXPECT_EQ(single.find("Twelve chars"), std::string::npos);
    EXPECT_NE(single.find("1 thing"), std::string::npos);
    EXPECT_NE(single.find("A | B"), std::string::npos);
    EXPECT_NE(single.find("x|y | /path/é"), std::string::npos);
    EXPECT_NE(single.find(std::string(60, '-')), std::string::npos);

    const std::string both = PdfFile(renderPDF("Report", {first, second})).text();
    EXPECT_NE(both.find("Twelve chars"), std::string::npos);
    EXPECT_NE(both.find(std::string(12, '=')), std::string::npos);
    EXPECT_EQ(both.find(std::string(13, '=')), std::string::npos);
    EXPECT_NE(both.find("Other"), std::string::npos);
}

SorrelCore::ScanRun runWithItems(int count)
{
    SorrelCore::ScanRun run{.id = SorrelCore::Uuid::generate(),
                            .startedAt = SorrelCore::now(),
                            .finishedAt = std::nullopt,
                            .status = SorrelCore::ScanRunStatus::completed,
                            .categoryIDs = {},
                            .items = {}};
    for (int i = 0; i < count; ++i) {
        run.items.push_back({.id = SorrelCore::Uuid::generate(),
                             .path = "/tmp/item" + std::to_string(i),
                             .displayName = "item" + std::to_string(i),
                             .sizeBytes = 1000,
                             .categoryID = "system-junk",
                             .riskLevel = SorrelCore::CleanupRiskLevel::safe,
                             .reason = "old",
                             .discoveredAt = SorrelCore::now(),
                             .relatedBundleID = std::nullopt,
                             .lastModifiedAt = std::nullopt,
                             .lastOpenedAt = std::nullopt});
    }
    return run;
}

TEST(PdfRenderer, ReportsFillPagesAndUnderlineTableTitlesByCharacters)
{
    const DefaultReportGenerator generator;
    const SorrelCore::SecurityFinding security{.id = SorrelCore::Uuid::generate(),
                                               .area = SorrelCore::SecurityCheckArea::firewall,
                                               .title = "Firewall off",
                                               .severity = SorrelCore::SecuritySeverity::low,
                                               .explanation = "",
                                               .evidence = "",
                                               .recommendedFix = "",
                                               .canAutoFix = false,
                                               .discoveredAt = SorrelCore::now()};
    const SorrelCore::MalwareFinding malware{.id = SorrelCore::Uuid::generate(),
                                             .classification =
                                                 SorrelCore::MalwareClassification::suspicious,
                                             .title = "Agent",
                                             .location = "/tmp/agent",
                                             .evidence = "",
                                             .recommendedAction = "",
                                             .discoveredAt = SorrelCore::now()};
    const SorrelCore::ScanRun run = runWithItems(1);
    // The scan table's title holds an em dash: three bytes, one character.
    const std::string scanTitle = scanSummaryTitle(run);
    const std::size_t scanTitleCharacters =
        QString::fromUtf8(scanTitle.data(), static_cast<qsizetype>(scanTitle.size())).size();

    const struct
    {
        const char *name;
        std::string bytes;
        int pages;
        std::vector<std::string> shown; // each followed by a line break
        std::vector<std::string> absent;
    } cases[] = {
        // A scan report has items + 5 lines: 41 fit on the first page.
        {"36 items",
         generator.scanSummary(runWithItems(36), SorrelCore::ReportFormat::pdf),
         1,
         {"item35"},
         {"="}},
        {"37 items",
         generator.scanSummary(runWithItems(37), SorrelCore::ReportFormat::pdf),
         2,
         {"item36"},
         {"="}},
        {"empty maintenance",
         generator.scheduledMaintenance(std::nullopt, {}, {}, SorrelCore::ReportFormat::pdf),
         1,
         {"Scheduled Maintenance Report"},
         {"|", "-"}},
        {"maintenance with every table",
         generator.scheduledMaintenance(run, {security}, {malware}, SorrelCore::ReportFormat::pdf),
         1,
         {"Security Findings\n" + std::string(17, '=') + "\n",
          "Malware Scan Findings\n" + std::string(21, '=') + "\n",
          scanTitle + "\n" + std::string(scanTitleCharacters, '=') + "\n"},
         {}},
    };
    for (const auto &c : cases) {
        PdfFile pdf(c.bytes);
        EXPECT_EQ(pdf.pages(), c.pages) << c.name;
        const std::string text = pdf.text();
        for (const auto &shown : c.shown)
            EXPECT_NE(text.find(shown), std::string::npos) << c.name << ": " << shown;
        for (const auto &absent : c.absent)
            EXPECT_EQ(text.find(absent), std::string::npos) << c.name << ": " << absent;
    }
}

} // namespace
} // namespace SorrelReports
