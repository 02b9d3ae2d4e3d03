#include "reports/PdfRenderer.h"

#include <QBuffer>
#include <QFont>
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

QFont pdfFont(int points, bool bold)
{
    // Helvetica where the system has it, else its metric-compatible stand-ins.
    QFont font;
    font.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::Helvetica);
    // At 72 dots per inch one pixel is one point.
    font.setPixelSize(points);
    font.setBold(bold);
    font.setKerning(false);
    return font;
}

std::string joined(const std::vector<std::string> &parts, std::string_view separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

// Characters as a reader counts them: code points, not bytes.
std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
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

std::string drawPDFLines(std::string_view title, const std::vector<std::string> &lines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};

    QPdfWriter writer(&buffer);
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

    // Baselines are measured from the bottom of the page; the painter's origin is the top.
    const auto drawLine = [&](const std::string &text, double baseline) {
        if (!text.empty())
            painter.drawText(QPointF(leftEdge, pageHeight - baseline),
                             QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };

    painter.setFont(pdfFont(18, true));
    drawLine(std::string(title), titleBaseline);
    painter.setFont(pdfFont(11, false));

    double baseline = firstLineBaseline;
    for (const auto &line : lines) {
        if (baseline < lowestBaseline) {
            writer.newPage();
            baseline = nextPageBaseline;
        }
        drawLine(line, baseline);
        baseline -= lineStep;
    }
    painter.end();
    buffer.close();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace SorrelReports
