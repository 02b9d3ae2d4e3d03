#include "SorrelApp/shell/ControlStyle.h"

#include "design-system/Appearance.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>

using namespace SorrelApp;
namespace SR = SorrelDesignSystem;

namespace {

// The colour of the left edge of an unticked box that `style` paints on the window colour.
QColor paintedFrame(const QStyle &style, QStyle::PrimitiveElement element, QStyleOption &option,
                    SR::Appearance appearance)
{
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(SR::SRColor::background.resolve(appearance));
    option.palette = SR::makePalette(appearance);
    option.rect = QRect(4, 4, 16, 16);
    option.state = QStyle::State_Enabled | QStyle::State_Off;
    QPainter painter(&image);
    style.drawPrimitive(element, &option, &painter);
    painter.end();
    return image.pixelColor(4, 12);
}

} // namespace

// Unticked boxes all but vanished on the dark window.
TEST(ControlStyle, TickBoxFramesStandOutInBothAppearances)
{
    const ControlStyle style;
    QStyleOptionButton checkBox;
    QStyleOptionViewItem itemView;
    const struct
    {
        const char *name;
        SR::Appearance appearance;
        QStyle::PrimitiveElement element;
        QStyleOption &option;
    } cases[] = {
        {"light check box", SR::Appearance::light, QStyle::PE_IndicatorCheckBox, checkBox},
        {"dark check box", SR::Appearance::dark, QStyle::PE_IndicatorCheckBox, checkBox},
        {"light list box", SR::Appearance::light, QStyle::PE_IndicatorItemViewItemCheck, itemView},
        {"dark list box", SR::Appearance::dark, QStyle::PE_IndicatorItemViewItemCheck, itemView},
    };
    const SR::Appearance before = SR::currentAppearance();
    for (const auto &row : cases) {
        SR::setCurrentAppearance(row.appearance);
        const QColor token = tickBoxFrame.resolve(row.appearance);
        for (const auto &ground : {SR::SRColor::background, SR::SRColor::surface})
            EXPECT_GE(SR::contrastRatio(token, ground.resolve(row.appearance)), 3.0) << row.name;
        EXPECT_EQ(paintedFrame(style, row.element, row.option, row.appearance), token) << row.name;
    }
    SR::setCurrentAppearance(before);
}
