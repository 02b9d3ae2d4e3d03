#pragma once

// Readings of what a widget painted, for the tests that check colours on real pixels. Header
// only: its users link the design system.

#include "design-system/SRColor.h"

#include <algorithm>
#include <cstdlib>

#include <QColor>
#include <QImage>

namespace SorrelTesting {

// The pixel inside a button's `image` (6 px in from its top and bottom, 8 px from its sides)
// that contrasts most with `ground`: the ink of its label.
inline QColor strongestInk(const QImage &image, const QColor &ground)
{
    QColor ink = ground;
    double most = 1;
    for (int y = 6; y < image.height() - 6; ++y) {
        for (int x = 8; x < image.width() - 8; ++x) {
            const double contrast =
                SorrelDesignSystem::contrastRatio(image.pixelColor(x, y), ground);
            if (contrast > most) {
                most = contrast;
                ink = image.pixelColor(x, y);
            }
        }
    }
    return ink;
}

// The largest difference between two colours in any one channel.
inline int channelDistance(const QColor &one, const QColor &other)
{
    return std::max({std::abs(one.red() - other.red()), std::abs(one.green() - other.green()),
                     std::abs(one.blue() - other.blue())});
}

} // namespace SorrelTesting
