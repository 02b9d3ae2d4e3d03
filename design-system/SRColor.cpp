#include "design-system/SRColor.h"

#include <algorithm>
#include <cmath>

namespace SorrelDesignSystem {

namespace {

QColor toQColor(const ColorValue &value)
{
    const double red = static_cast<double>((value.rgb >> 16) & 0xFF) / 255.0;
    const double green = static_cast<double>((value.rgb >> 8) & 0xFF) / 255.0;
    const double blue = static_cast<double>(value.rgb & 0xFF) / 255.0;
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue), static_cast<float>(value.alpha));
}

// The relative luminance of an sRGB colour: its channels made linear, then weighted.
double relativeLuminance(const QColor &color)
{
    const auto linear = [](float channel) {
        const double value = channel;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
           0.0722 * linear(color.blueF());
}

} // namespace

double contrastRatio(const QColor &first, const QColor &second)
{
    const double one = relativeLuminance(first);
    const double other = relativeLuminance(second);
    const double lighter = std::max(one, other);
    const double darker = std::min(one, other);
    return (lighter + 0.05) / (darker + 0.05);
}

QColor DynamicColor::resolve(Appearance appearance) const
{
    return toQColor(appearance == Appearance::dark ? dark : light);
}

QColor DynamicColor::resolve() const
{
    return resolve(currentAppearance());
}

} // namespace SorrelDesignSystem
