#include "reports/PdfTextWriter.h"

#include "core/Json.h"

#include <QFont>
#include <QRawFont>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>

namespace SorrelReports {

namespace {

std::uint32_t tableChecksum(const std::string &data)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word =
                (word << 8) | (i + k < data.size() ? static_cast<unsigned char>(data[i + k]) : 0);
        sum += word;
    }
    return sum;
}

void putU16(std::string &out, std::uint32_t value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void putU32(std::string &out, std::uint32_t value)
{
    putU16(out, value >> 16);
    putU16(out, value & 0xFFFF);
}

std::int16_t readS16(const QByteArray &table, int offset)
{
    if (offset + 2 > table.size())
        return 0;
    return static_cast<std::int16_t>((static_cast<unsigned char>(table[offset]) << 8) |
                                     static_cast<unsigned char>(table[offset + 1]));
}

// One embedded font: its TrueType program rebuilt from the tables the font engine exposes, and
// the glyphs a document used, with their widths and the characters they stand for.
class EmbeddedFont
{
public:
    static std::unique_ptr<EmbeddedFont> load(bool bold)
    {
        auto font = std::unique_ptr<EmbeddedFont>(new EmbeddedFont);
        font->m_raw = QRawFont::fromFont(reportSansFont(1000, bold));
        if (!font->m_raw.isValid() || font->m_raw.fontTable("glyf").isEmpty() ||
            font->m_raw.fontTable("loca").isEmpty())
            return nullptr;
        font->m_name = sanitizedName(font->m_raw.familyName(), bold);
        font->m_program = font->buildProgram();
        return font;
    }

    // The text as two-byte glyph ids in hexadecimal, for a Tj operator.
    std::string glyphHex(std::string_view utf8)
    {
        static constexpr char hex[] = "0123456789ABCDEF";
        std::string out;
        out.reserve(utf8.size() * 4 + 2);
        out.push_back('<');
        const std::string text = SorrelCore::sanitizedUtf8(utf8);
        for (std::size_t i = 0; i < text.size();) {
            const char32_t codePoint = decode(text, i);
            const std::uint16_t glyph = glyphFor(codePoint);
            out.push_back(hex[glyph >> 12]);
            out.push_back(hex[(glyph >> 8) & 0xF]);
            out.push_back(hex[(glyph >> 4) & 0xF]);
            out.push_back(hex[glyph & 0xF]);
        }
        out.push_back('>');
        return out;
    }

    const std::string &name() const { return m_name; }
    // True once a visible character had no glyph in this font.
    bool missedCharacters() const { return m_missedCharacters; }
    const std::string &program() const { return m_program; }

    // The /W array of the glyphs used, in thousandths of the font size.
    std::string widths() const
    {
        std::string out = "[";
        for (const auto &[glyph, width] : m_widths)
            out += std::to_string(glyph) + " [" + std::to_string(width) + "] ";
        out += "]";
        return out;
    }

    std::string toUnicodeCMap() const
    {
        std::string body;
        std::size_t inBlock = 0;
        std::string block;
        const auto flush = [&] {
            if (inBlock > 0)
                body += std::to_string(inBlock) + " beginbfchar\n" + block + "endbfchar\n";
            block.clear();
            inBlock = 0;
        };
        for (const auto &[glyph, codePoint] : m_characters) {
            char line[64];
            if (codePoint > 0xFFFF) {
                const char32_t v = codePoint - 0x10000;
                std::snprintf(line, sizeof line, "<%04X> <%04X%04X>\n", glyph,
                              static_cast<unsigned>(0xD800 + (v >> 10)),
                              static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
            } else {
                std::snprintf(line, sizeof line, "<%04X> <%04X>\n", glyph,
                              static_cast<unsigned>(codePoint));
            }
            block += line;
            if (++inBlock == 100)
                flush();
        }
        flush();
        return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
               "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
               "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
               "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
               body + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    }

    // The font's bounding box, ascent and descent in thousandths of the font size.
    std::string descriptorMetrics() const
    {
        const QByteArray head = m_raw.fontTable("head");
        const QByteArray hhea = m_raw.fontTable("hhea");
        const double unitsPerEm = m_raw.unitsPerEm() > 0 ? m_raw.unitsPerEm() : 1000.0;
        const double scale = 1000.0 / unitsPerEm;
        const auto scaled = [&](std::int16_t v) { return std::to_string(std::lround(v * scale)); };
        return "/FontBBox [" + scaled(readS16(head, 36)) + " " + scaled(readS16(head, 38)) + " " +
               scaled(readS16(head, 40)) + " " + scaled(readS16(head, 42)) + "] /Ascent " +
               scaled(readS16(hhea, 4)) + " /Descent " + scaled(readS16(hhea, 6)) + " /CapHeight " +
               scaled(readS16(hhea, 4));
    }

private:
    EmbeddedFont() = default;

    static std::string sanitizedName(const QString &family, bool bold)
    {
        std::string name;
        for (QChar c : family)
            if (c.isLetterOrNumber() && c.unicode() < 128)
                name.push_back(static_cast<char>(c.unicode()));
        if (name.empty())
            name = "Sans";
        return bold ? name + "-Bold" : name;
    }

    // Lower is plainer: printable ASCII, then other printable characters, then controls.
    static int copyRank(char32_t codePoint)
    {
        if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0))
            return 2;
        return codePoint < 0x7F ? 0 : 1;
    }

    static char32_t decode(const std::string &text, std::size_t &i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t value = length == 1   ? c
                         : length == 2 ? (c & 0x1F)
                         : length == 3 ? (c & 0x0F)
                                       : (c & 0x07);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        return value;
    }

    std::uint16_t glyphFor(char32_t codePoint)
    {
        if (codePoint < m_ascii.size() && m_ascii[codePoint] != 0)
            return m_ascii[codePoint];
        if (const auto it = m_glyphs.find(codePoint); it != m_glyphs.end())
            return it->second;

        const QString text = QString::fromUcs4(&codePoint, 1);
        const QList<quint32> glyphs = m_raw.glyphIndexesForString(text);
        const auto glyph = static_cast<std::uint16_t>(glyphs.isEmpty() ? 0 : glyphs.front());
        if (glyph == 0 && codePoint >= 0x20)
            m_missedCharacters = true;
        const QList<QPointF> advances = m_raw.advancesForGlyphIndexes(glyphs);
        // The raw font was made at 1000 pixels, so advances are thousandths already.
        m_widths.emplace(glyph, advances.isEmpty() ? 0 : std::lround(advances.front().x()));
        // Characters that share a glyph (a space, a tab and a no-break space often do) copy out
        // as the plainest of them, whichever came first.
        if (const auto [it, added] = m_characters.emplace(glyph, codePoint);
            !added && copyRank(codePoint) < copyRank(it->second))
            it->second = codePoint;
        if (codePoint < m_ascii.size())
            m_ascii[codePoint] = glyph;
        m_glyphs.emplace(codePoint, glyph);
        return glyph;
    }

    // A TrueType file made of the tables a PDF viewer needs to draw the glyphs.
    std::string buildProgram() const
    {
        static constexpr std::array<const char *, 11> tags = {
            "OS/2", "cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"};
        std::vector<std::pair<std::string, std::string>> tables;
        for (const char *tag : tags) {
            const QByteArray data = m_raw.fontTable(tag);
            if (!data.isEmpty())
                tables.emplace_back(tag, data.toStdString());
        }
        std::string out;
        const auto count = static_cast<std::uint32_t>(tables.size());
        std::uint32_t power = 1, log = 0;
        while (power * 2 <= count)
            power *= 2, ++log;
        putU32(out, 0x00010000);
        putU16(out, count);
        putU16(out, power * 16);
        putU16(out, log);
        putU16(out, count * 16 - power * 16);
        std::uint32_t offset = 12 + 16 * count;
        for (const auto &[tag, data] : tables) {
            out += tag;
            putU32(out, tableChecksum(data));
            putU32(out, offset);
            putU32(out, static_cast<std::uint32_t>(data.size()));
            offset += static_cast<std::uint32_t>((data.size() + 3) & ~std::size_t(3));
        }
        for (const auto &[tag, data] : tables) {
            out += data;
            out.append((4 - data.size() % 4) % 4, '\0');
        }
        return out;
    }

    QRawFont m_raw;
    std::string m_name;
    std::string m_program;
    std::array<std::uint16_t, 128> m_ascii{};
    std::unordered_map<char32_t, std::uint16_t> m_glyphs;
    std::map<std::uint16_t, long> m_widths;
    std::map<std::uint16_t, char32_t> m_characters;
    bool m_missedCharacters = false;
};

std::string deflated(const std::string &data, int level)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

std::string number(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text;
}

// Appends numbered objects and remembers where each starts, for the cross-reference table.
class PdfBuilder
{
public:
    PdfBuilder() { m_out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"; }

    int reserve()
    {
        m_offsets.push_back(0);
        return static_cast<int>(m_offsets.size());
    }
    void object(int id, const std::string &body)
    {
        m_offsets[static_cast<std::size_t>(id - 1)] = m_out.size();
        m_out += std::to_string(id) + " 0 obj\n" + body + "\nendobj\n";
    }
    void stream(int id, const std::string &dictionary, const std::string &data, int level)
    {
        const std::string packed = deflated(data, level);
        m_offsets[static_cast<std::size_t>(id - 1)] = m_out.size();
        m_out += std::to_string(id) + " 0 obj\n<< " + dictionary +
                 " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n";
        m_out += packed;
        m_out += "\nendstream\nendobj\n";
    }
    std::string finish(int catalog)
    {
        const std::size_t xref = m_out.size();
        m_out += "xref\n0 " + std::to_string(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
        char entry[32];
        for (std::size_t offset : m_offsets) {
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            m_out += entry;
        }
        m_out += "trailer\n<< /Size " + std::to_string(m_offsets.size() + 1) + " /Root " +
                 std::to_string(catalog) + " 0 R >>\nstartxref\n" + std::to_string(xref) +
                 "\n%%EOF\n";
        return std::move(m_out);
    }

private:
    std::string m_out;
    std::vector<std::size_t> m_offsets;
};

} // namespace

QFont reportSansFont(int pixelSize, bool bold)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Helvetica"), QStringLiteral("Arial")});
    font.setStyleHint(QFont::Helvetica);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setKerning(false);
    return font;
}

std::optional<std::string> writeTextPdf(const std::vector<std::vector<PdfTextLine>> &pages)
{
    std::array<std::unique_ptr<EmbeddedFont>, 2> fonts{EmbeddedFont::load(false),
                                                       EmbeddedFont::load(true)};
    if (!fonts[0] || !fonts[1])
        return std::nullopt;

    PdfBuilder pdf;
    const int catalog = pdf.reserve();
    const int pageTree = pdf.reserve();
    std::array<int, 2> fontObjects{pdf.reserve(), pdf.reserve()};
    const std::string resources = "/Resources << /Font << /F1 " + std::to_string(fontObjects[0]) +
                                  " 0 R /F2 " + std::to_string(fontObjects[1]) + " 0 R >> >>";

    std::string kids;
    for (const auto &lines : pages) {
        std::string content = "0 g\nBT\n";
        double x = 0, y = 0;
        int currentFont = -1;
        double currentSize = 0;
        for (const auto &line : lines) {
            if (line.text.empty())
                continue;
            const int font = line.bold ? 1 : 0;
            if (font != currentFont || line.points != currentSize) {
                content += "/F" + std::to_string(font + 1) + " " + number(line.points) + " Tf\n";
                currentFont = font;
                currentSize = line.points;
            }
            content += number(line.x - x) + " " + number(line.baseline - y) + " Td " +
                       fonts[static_cast<std::size_t>(font)]->glyphHex(line.text) + " Tj\n";
            x = line.x;
            y = line.baseline;
        }
        content += "ET\n";
        const int contentObject = pdf.reserve();
        pdf.stream(contentObject, "", content, Z_BEST_SPEED);
        const int page = pdf.reserve();
        pdf.object(page, "<< /Type /Page /Parent " + std::to_string(pageTree) +
                             " 0 R /MediaBox [0 0 612 792] " + resources + " /Contents " +
                             std::to_string(contentObject) + " 0 R >>");
        kids += std::to_string(page) + " 0 R ";
    }

    // Text the font cannot show (a script it does not cover) is left to the painter, whose
    // font fallback finds another font for it.
    if (fonts[0]->missedCharacters() || fonts[1]->missedCharacters())
        return std::nullopt;

    for (std::size_t i = 0; i < fonts.size(); ++i) {
        EmbeddedFont &font = *fonts[i];
        const int program = pdf.reserve();
        pdf.stream(program, "/Length1 " + std::to_string(font.program().size()), font.program(),
                   Z_DEFAULT_COMPRESSION);
        const int descriptor = pdf.reserve();
        pdf.object(descriptor, "<< /Type /FontDescriptor /FontName /" + font.name() +
                                   " /Flags 32 " + font.descriptorMetrics() +
                                   " /ItalicAngle 0 /StemV 80 /FontFile2 " +
                                   std::to_string(program) + " 0 R >>");
        const int cidFont = pdf.reserve();
        pdf.object(cidFont, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + font.name() +
                                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                                "/Supplement 0 >> /FontDescriptor " +
                                std::to_string(descriptor) + " 0 R /W " + font.widths() +
                                " /CIDToGIDMap /Identity >>");
        const int toUnicode = pdf.reserve();
        pdf.stream(toUnicode, "", font.toUnicodeCMap(), Z_DEFAULT_COMPRESSION);
        pdf.object(fontObjects[i], "<< /Type /Font /Subtype /Type0 /BaseFont /" + font.name() +
                                       " /Encoding /Identity-H /DescendantFonts [" +
                                       std::to_string(cidFont) + " 0 R] /ToUnicode " +
                                       std::to_string(toUnicode) + " 0 R >>");
    }

    pdf.object(pageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                             std::to_string(pages.size()) + " >>");
    pdf.object(catalog, "<< /Type /Catalog /Pages " + std::to_string(pageTree) + " 0 R >>");
    return pdf.finish(catalog);
}

} // namespace SorrelReports
