#include "SorrelApp/shell/ControlStyle.h"

#include "design-system/Appearance.h"

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QToolButton>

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

// A button of `style` rendered on the window colour, as the real window paints it.
QImage renderedButton(QAbstractButton &button, QStyle &style, bool checked)
{
    button.setStyle(&style);
    button.setText(QStringLiteral("Treemap"));
    button.setCheckable(true);
    button.setChecked(checked);
    button.resize(96, 32);
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(button.palette().color(QPalette::Window));
    button.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The highest contrast of any pixel inside the button with `fill`: the label's ink.
double labelContrast(const QImage &image, const QColor &fill)
{
    double most = 1;
    for (int y = 8; y < image.height() - 8; ++y) {
        for (int x = 8; x < image.width() - 8; ++x)
            most = std::max(most, SR::contrastRatio(image.pixelColor(x, y), fill));
    }
    return most;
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

// A checked segment could hardly be told from an unchecked one on the dark window.
TEST(ControlStyle, CheckedButtonsStandOutInBothAppearances)
{
    const struct
    {
        const char *name;
        SR::Appearance appearance;
        std::function<std::unique_ptr<QAbstractButton>()> make;
    } cases[] = {
        {"light push button", SR::Appearance::light,
         [] { return std::make_unique<QPushButton>(); }},
        {"dark push button", SR::Appearance::dark, [] { return std::make_unique<QPushButton>(); }},
        {"light tool button", SR::Appearance::light,
         [] { return std::make_unique<QToolButton>(); }},
        {"dark tool button", SR::Appearance::dark, [] { return std::make_unique<QToolButton>(); }},
    };
    const SR::Appearance before = SR::currentAppearance();
    ControlStyle style;
    for (const auto &row : cases) {
        SR::applyAppearance(row.appearance);
        const auto unchecked = row.make();
        const auto checked = row.make();
        const QImage uncheckedImage = renderedButton(*unchecked, style, false);
        const QImage checkedImage = renderedButton(*checked, style, true);
        // Beside the label, at mid-height.
        const QPoint inside(4, checkedImage.height() / 2);
        const QColor fill = checkedImage.pixelColor(inside);
        EXPECT_EQ(fill, checkedButtonFill.resolve(row.appearance)) << row.name;
        EXPECT_GE(SR::contrastRatio(fill, uncheckedImage.pixelColor(inside)), 3.0) << row.name;
        EXPECT_GE(SR::contrastRatio(fill, SR::SRColor::background.resolve(row.appearance)), 3.0)
            << row.name;
        EXPECT_GE(labelContrast(checkedImage, fill), 4.5) << row.name;
    }
    SR::applyAppearance(before);
}
