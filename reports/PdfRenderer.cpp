#include "reports/PdfRenderer.h"

#include "reports/PdfTextWriter.h"
#include "reports/ReportFormatting.h"

#include <QFont>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace SorrelReports {

namespace {

constexpr double pageHeight = 792;
constexpr double leftEdge = 48;
constexpr double titleBaseline = 744;
constexpr double firstLineBaseline = 714;
constexpr double nextPageBaseline = 744;
constexpr double lineStep = 16;
constexpr double lowestBaseline = 64;

// Characters as a reader counts them: code points, not bytes.
std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

// Collects the PDF in a std::string that grows geometrically; QBuffer resizes its byte array on
// nearly every one of the writer's many small writes.
class StringSink final : public QIODevice
{
public:
    explicit StringSink(std::string &out) : m_out(out) { m_out.reserve(1 << 20); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        m_out.append(data, static_cast<std::size_t>(size));
        return size;
    }

private:
    std::string &m_out;
};

// Draws laid-out pages through Qt's PDF engine: the way when no TrueType font can be embedded
// directly. Slower, but needs nothing beyond a font Qt can draw.
std::string paintPages(const std::vector<std::vector<PdfTextLine>> &pages)
{
    std::string bytes;
    StringSink sink(bytes);
    if (!sink.open(QIODevice::WriteOnly))
        return {};

    QPdfWriter writer(&sink);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(612, 792), QPageSize::Point),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    writer.setCreator(QString());
    writer.setTitle(QString());

    QPainter painter;
    if (!painter.begin(&writer))
        return {};
    painter.setPen(QColor(0, 0, 0));
    for (std::size_t page = 0; page < pages.size(); ++page) {
        if (page > 0)
            writer.newPage();
        for (const auto &line : pages[page]) {
            painter.setFont(reportSansFont(static_cast<int>(line.points), line.bold));
            // Baselines are measured from the bottom of the page; the painter's origin is the top.
            painter.drawText(
                QPointF(line.x, pageHeight - line.baseline),
                QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())));
        }
    }
    if (!painter.end())
        return {};
    sink.close();
    return bytes;
}

} // namespace

std::string renderPDF(std::string_view title, const std::vector<ReportTable> &tables)
{
    std::vector<std::string> lines;
    const bool headings = tables.size() > 1;
    for (const auto &table : tables) {
        if (headings) {
            lines.push_back(table.title);
            lines.push_back(std::string(characterCount(table.title), '='));
        }
        lines.push_back(table.summaryLine);
        lines.emplace_back();
        lines.push_back(joined(table.columns, "  |  "));
        lines.push_back(std::string(60, '-'));
        for (const auto &row : table.rows)
            lines.push_back(joined(row, "  |  "));
        lines.emplace_back();
    }
    return drawPDFLines(title, lines);
}

namespace {

// The text without control characters other than the tab: a line break or other control
// inside a cell takes no room and shows nothing, rather than a missing-glyph box.
std::string drawableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            continue;
        // U+0080 to U+009F
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Lays the lines out on pages: the title on the first page, then one line every 16 points.
std::vector<std::vector<PdfTextLine>> layoutPages(std::string_view title,
                                                  const std::vector<std::string> &lines)
{
    std::vector<std::vector<PdfTextLine>> pages(1);
    pages[0].push_back({drawableText(title), leftEdge, titleBaseline, true, 18});
    double baseline = firstLineBaseline;
    for (const auto &line : lines) {
        if (baseline < lowestBaseline) {
            pages.emplace_back();
            baseline = nextPageBaseline;
        }
        if (!line.empty())
            pages.back().push_back({drawableText(line), leftEdge, baseline, false, 11});
        baseline -= lineStep;
    }
    return pages;
}

} // namespace

std::string drawPDFLines(std::string_view title, const std::vector<std::string> &lines)
{
    const auto pages = layoutPages(title, lines);
    if (auto bytes = writeTextPdf(pages))
        return std::move(*bytes);
    return paintPages(pages);
}

std::string drawPDFLinesPainted(std::string_view title, const std::vector<std::string> &lines)
{
    return paintPages(layoutPages(title, lines));
}

} // namespace SorrelReports
