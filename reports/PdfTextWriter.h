#pragma once

#include <QFont>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelReports {

// One line of text on a page: its baseline in PDF points from the bottom-left corner.
struct PdfTextLine
{
    std::string text; // UTF-8
    double x = 0;
    double baseline = 0;
    bool bold = false;
    double points = 11;
};

// The report font: Liberation Sans, metric-compatible with Helvetica and always TrueType, else
// Helvetica or Arial where the system has them; sized in pixels (points at 72 dots per inch).
QFont reportSansFont(int pixelSize, bool bold);

// Writes a text-only PDF straight to bytes: US-Letter pages, black text, the regular and bold
// sans-serif fonts (Helvetica, or its metric-compatible stand-in) embedded as TrueType so that
// any script the font covers shows and text can be copied. Much faster than a painter for long
// reports: no shaping and one text object per page.
// nullopt when no embeddable TrueType font is found, or when the text holds characters the font
// has no glyph for; the caller then draws another way.
std::optional<std::string> writeTextPdf(const std::vector<std::vector<PdfTextLine>> &pages);

} // namespace SorrelReports
