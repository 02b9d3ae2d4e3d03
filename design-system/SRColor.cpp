#include "design-system/SRColor.h"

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

} // namespace

QColor DynamicColor::resolve(Appearance appearance) const
{
    return toQColor(appearance == Appearance::dark ? dark : light);
}

QColor DynamicColor::resolve() const
{
    return resolve(currentAppearance());
}

} // namespace SorrelDesignSystem
