#include "design-system/SRTypography.h"

#include <cmath>

#include <QFontDatabase>

namespace SorrelDesignSystem {

namespace {

const QString monospacedFamily = QStringLiteral("DejaVu Sans Mono");

} // namespace

QFont makeFont(double size, QFont::Weight weight, FontDesign design)
{
    QFont font;
    switch (design) {
    case FontDesign::default_:
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        break;
    case FontDesign::serif:
        // fontconfig resolves the generic family to the installed serif face.
        font.setFamily(QStringLiteral("serif"));
        font.setStyleHint(QFont::Serif);
        break;
    case FontDesign::monospaced:
        // The desktop's fixed font may be a face with glyphs of more than one width (Noto Sans
        // Mono has some), so ask by name for a family whose every glyph has the same advance;
        // install-deps.sh installs it, and any other machine falls back to the fixed font.
        font = QFontDatabase::hasFamily(monospacedFamily)
                   ? QFont(monospacedFamily)
                   : QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        break;
    }
    font.setPixelSize(static_cast<int>(std::lround(size)));
    font.setWeight(weight);
    return font;
}

namespace SRTypography {

const QFont &display()
{
    static const QFont font = makeFont(28, QFont::DemiBold, FontDesign::serif);
    return font;
}

const QFont &title()
{
    static const QFont font = makeFont(20, QFont::DemiBold, FontDesign::serif);
    return font;
}

const QFont &headline()
{
    static const QFont font = makeFont(15, QFont::Medium, FontDesign::default_);
    return font;
}

const QFont &body()
{
    static const QFont font = makeFont(13, QFont::Normal, FontDesign::default_);
    return font;
}

const QFont &caption()
{
    static const QFont font = makeFont(11, QFont::Normal, FontDesign::default_);
    return font;
}

const QFont &mono()
{
    static const QFont font = makeFont(12, QFont::Normal, FontDesign::monospaced);
    return font;
}

} // namespace SRTypography

} // namespace SorrelDesignSystem
