/*
 * Paints controls through ControlStyle into off-screen images and reads pixels back, in both the
 * light and the dark appearance. The rendering helpers return an image or a colour, and the tests
 * compare it with the design-system tokens and with contrast ratios against the neighbouring
 * colour. The appearance is shared state, so each test saves the current one, switches before it
 * builds palettes or widgets, and puts the old one back at the end.
 */
#include "SorrelApp/shell/ControlStyle.h"

#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "design-system/Appearance.h"
#include "design-system/ControlColors.h"
#include "testing/PaintedPixels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionSlider>
#include <QStyleOptionViewItem>
#include <QToolButton>

using namespace SorrelApp;
using SorrelTesting::channelDistance;
using SorrelTesting::strongestInk;
namespace SR = SorrelDesignSystem;

namespace {

// The colour of the left edge of an unticked box that `style` paints on the window colour.
QColor paintedFrame(const QStyle &style, QStyle::PrimitiveElement element, QStyleOption &option,
                    SR::Appearance appearance)
{
    // The box covers columns and rows 4 to 19 of a 24 by 24 image, so (4, 12) is its leftmost
    // column about halfway down, clear of the corners. The margin around it keeps the window
    // colour.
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
    // Only DrawChildren is passed to render, so the widget's window background is not drawn and
    // this fill is what shows wherever the button paints nothing. It comes from the button's
    // palette, so the appearance has to be in place before this runs.
    image.fill(button.palette().color(QPalette::Window));
    button.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// The highest contrast of any pixel inside the button with `fill`: the label's ink.
double labelContrast(const QImage &image, const QColor &fill)
{
    // 1 is the lowest contrast ratio there is, the value for two equal colours. Eight pixels are
    // skipped on each side to leave out the frame: a 96 by 32 button is scanned over columns 8 to
    // 87 and rows 8 to 23.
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
        // A reference: the light and dark rows of a kind share one object, whose palette, rect and
        // state paintedFrame overwrites each time. The item view indicator gets a
        // QStyleOptionViewItem, the option type that belongs to that element.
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
        // The check has two halves: the token must reach 3:1 on both the window and the surface
        // colour, and the painted pixel must equal the token exactly. The first half alone would
        // not show that the style uses the token.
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
        // A factory rather than a finished button, so that each row's buttons are constructed
        // after its appearance has been applied.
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
    // setStyle does not take ownership, so the style is declared outside the loop and outlives the
    // buttons made in it.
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

namespace {

// A push button labelled in `tint` for every state, as the screens tint theirs, painted by
// `style` on the window colour.
QImage renderedTintedButton(QStyle &style, bool enabled, const SR::DynamicColor &tint)
{
    QPushButton button(QStringLiteral("Quarantine Selected"));
    button.setStyle(&style);
    QPalette palette = button.palette();
    // setColor without a colour group writes the tint into the disabled group too, so any fading
    // of a disabled label has to come from the style and not from the palette. resolve() is given
    // no appearance here, so the caller switches first.
    palette.setColor(QPalette::ButtonText, tint.resolve());
    button.setPalette(palette);
    button.setEnabled(enabled);
    button.resize(160, 30);
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(button.palette().color(QPalette::Window));
    button.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

// Lays a translucent colour over an opaque one, channel by channel, and returns an opaque colour.
// With alpha 0.25, an upper channel of 40 over a lower one of 200 gives 10 + 150 = 160. Alpha 1
// returns the channels of `top`, alpha 0 those of `ground`, whose own alpha is ignored.
QColor over(const QColor &top, const QColor &ground)
{
    const double a = top.alphaF();
    const auto mix = [a](int upper, int lower) {
        return static_cast<int>(std::lround(upper * a + lower * (1 - a)));
    };
    return QColor(mix(top.red(), ground.red()), mix(top.green(), ground.green()),
                  mix(top.blue(), ground.blue()));
}

} // namespace

// "Quarantine Selected" with nothing ticked was drawn exactly like the enabled button.
TEST(ControlStyle, DisabledButtonsLookDisabledInBothAppearances)
{
    const SR::Appearance before = SR::currentAppearance();
    ControlStyle style;
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        const char *name = appearance == SR::Appearance::dark ? "dark" : "light";
        SR::applyAppearance(appearance);
        const QColor window = SR::SRColor::background.resolve(appearance);
        const QImage enabled = renderedTintedButton(style, true, SR::SRColor::accent);
        const QImage disabled = renderedTintedButton(style, false, SR::SRColor::accent);
        // Beside the label at mid-height: the raised fill, or the window through a flat button.
        const QPoint inside(4, enabled.height() / 2);
        const QColor enabledFill = enabled.pixelColor(inside);
        // A disabled button must show no fill of its own, so its pixel equals the window exactly.
        // The enabled one must differ, or the two would look alike beside the label.
        EXPECT_EQ(disabled.pixelColor(inside), window) << name;
        EXPECT_NE(enabledFill, window) << name;

        const QColor enabledInk = strongestInk(enabled, enabledFill);
        const QColor disabledInk = strongestInk(disabled, window);
        // A tolerance is allowed because antialiased glyphs may hold no pixel of the pure text
        // colour.
        EXPECT_LE(channelDistance(enabledInk, SR::SRColor::accent.resolve(appearance)), 8) << name;
        // The image is opaque, so the token is laid over the window first to get a colour that can
        // be compared with a painted pixel.
        EXPECT_LE(
            channelDistance(disabledInk, over(SR::disabledControlText.resolve(appearance), window)),
            8)
            << name;
        // Readable when enabled, faded when not, and unlike each other.
        EXPECT_GE(SR::contrastRatio(enabledInk, enabledFill), 3.0) << name;
        EXPECT_LT(SR::contrastRatio(disabledInk, window), 2.5) << name;
        EXPECT_GE(SR::contrastRatio(enabledInk, disabledInk), 1.5) << name;
        // The frame: the disabled frame token over the window, at the middle of the top edge.
        EXPECT_LE(channelDistance(disabled.pixelColor(disabled.width() / 2, 0),
                                  over(SR::disabledControlFrame.resolve(appearance), window)),
                  8)
            << name;
    }
    SR::applyAppearance(before);
}

// Keyboard focus was a faint one-pixel line on buttons and pickers and invisible elsewhere.
TEST(ControlStyle, KeyboardFocusIsTheFocusRingOnButtonsPickersFieldsAndTickBoxes)
{
    const SR::Appearance before = SR::currentAppearance();
    ControlStyle style;
    // Focus without State_KeyboardFocusChange stands for focus given by a click. The first check
    // below adds that flag, so the two paintings differ in it alone.
    const auto focused = QStyle::State_Enabled | QStyle::State_HasFocus;
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        SR::applyAppearance(appearance);
        const QColor ring = SR::focusRingColor.resolve(appearance);
        const auto prepare = [appearance](QStyleOption &option, QRect rect, QStyle::State state) {
            option.palette = SR::makePalette(appearance);
            option.rect = rect;
            option.state = state;
        };
        const struct
        {
            const char *name;
            QSize size;
            std::function<void(QPainter &, QStyle::State)> draw;
            // A point in the second row of the control, at half its width. For the tick box, whose
            // rect starts at (4, 4) and is 16 wide, that is x = 4 + 8 and y = 4 + 1.
            QPoint onRing;
        } cases[] = {
            {"push button",
             {120, 30},
             [&](QPainter &painter, QStyle::State state) {
                 QStyleOptionButton option;
                 prepare(option, QRect(0, 0, 120, 30), state);
                 option.text = QStringLiteral("Rescan");
                 style.drawControl(QStyle::CE_PushButton, &option, &painter);
             },
             {60, 1}},
            {"picker",
             {180, 30},
             [&](QPainter &painter, QStyle::State state) {
                 QStyleOptionComboBox option;
                 prepare(option, QRect(0, 0, 180, 30), state);
                 option.currentText = QStringLiteral("Storage");
                 style.drawComplexControl(QStyle::CC_ComboBox, &option, &painter);
             },
             {90, 1}},
            {"text field",
             {180, 30},
             [&](QPainter &painter, QStyle::State state) {
                 QStyleOptionFrame option;
                 prepare(option, QRect(0, 0, 180, 30), state);
                 // A QStyleOptionFrame starts with a line width of 0, so the one-pixel frame has
                 // to be asked for.
                 option.lineWidth = 1;
                 style.drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter);
             },
             {90, 1}},
            {"tick box",
             {24, 24},
             [&](QPainter &painter, QStyle::State state) {
                 QStyleOptionButton option;
                 prepare(option, QRect(4, 4, 16, 16), state | QStyle::State_Off);
                 style.drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
             },
             {12, 5}},
        };
        for (const auto &c : cases) {
            const std::string name =
                std::string(c.name) + (appearance == SR::Appearance::dark ? " dark" : " light");
            const auto paint = [&](QStyle::State state) {
                QImage image(c.size, QImage::Format_RGB32);
                image.fill(SR::SRColor::background.resolve(appearance));
                QPainter painter(&image);
                c.draw(painter, state);
                painter.end();
                return image.pixelColor(c.onRing);
            };
            EXPECT_EQ(paint(focused | QStyle::State_KeyboardFocusChange), ring) << name;
            // Focus a click gave shows no ring, as the platform does.
            EXPECT_NE(paint(focused), ring) << name;
        }
    }
    SR::applyAppearance(before);
}

namespace {

// The columns of the leftmost and rightmost ink of `image`'s label: pixels of the middle rows,
// inside the frame, that contrast with the button's `fill`.
std::pair<int, int> labelInkColumns(const QImage &image, const QColor &fill)
{
    // Both start values lie beyond the far side of the image, so a label with no ink gives back
    // left = width and right = -1. Left is then greater than right, which the caller's ASSERT_LT
    // catches.
    int left = image.width();
    int right = -1;
    // Only the middle half of the height is scanned, to keep the top and bottom of the frame out:
    // for a height of 30, rows 7 to 21. Three columns are left out on each side for the same
    // reason.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y) {
        for (int x = 3; x < image.width() - 3; ++x) {
            if (SR::contrastRatio(image.pixelColor(x, y), fill) >= 1.5) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

} // namespace

// Long labels ("Preview Plan", "Open System Settings") ran almost into the button's frame.
TEST(ControlStyle, PushButtonsLeaveTheirSidePaddingBesideLongLabels)
{
    const SR::Appearance before = SR::currentAppearance();
    ControlStyle style;
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        SR::applyAppearance(appearance);
        for (const char *text : {"Preview Plan", "Open System Settings", "Quarantine Selected"}) {
            const std::string name =
                std::string(text) + (appearance == SR::Appearance::dark ? " dark" : " light");
            QPushButton button(QString::fromUtf8(text));
            button.setStyle(&style);
            // The button gets exactly its size hint, because the padding under test is what the
            // hint leaves around the text. A wider button could pass even if the hint were too
            // narrow.
            button.resize(button.sizeHint());
            QImage image(button.size(), QImage::Format_RGB32);
            image.fill(button.palette().color(QPalette::Window));
            button.render(&image, {}, {}, QWidget::DrawChildren);
            const QColor fill = image.pixelColor(3, image.height() / 2);
            const auto [left, right] = labelInkColumns(image, fill);
            ASSERT_LT(left, right) << name << ": no label found";
            // `left` is also the number of columns before the ink, and width - 1 - right the
            // number after it. With a width of 120 and ink from column 16 to 103, both come to 16.
            EXPECT_GE(left, buttonSidePadding) << name;
            EXPECT_GE(image.width() - 1 - right, buttonSidePadding) << name;
            // Centred: the two sides differ by the rounding of the text's width at most.
            EXPECT_LE(std::abs(left - (image.width() - 1 - right)), 2) << name;
        }
    }
    SR::applyAppearance(before);
}

// An empty progress track was 1.04:1 against the dark window: nothing showed until work was done.
TEST(ControlStyle, AProgressTrackStandsOutFromTheWindowInBothAppearances)
{
    const SR::Appearance before = SR::currentAppearance();
    ControlStyle style;
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        const char *name = appearance == SR::Appearance::dark ? "dark" : "light";
        SR::applyAppearance(appearance);
        const QColor window = SR::SRColor::background.resolve(appearance);
        ScanProgressBar progress(0.25);
        auto *bar = progress.findChild<QProgressBar *>();
        ASSERT_NE(bar, nullptr);
        // A widget's style is not passed on to its children, so it is set on the inner
        // QProgressBar itself instead of on the ScanProgressBar.
        bar->setStyle(&style);
        progress.resize(360, progress.sizeHint().height());
        QImage image(progress.size(), QImage::Format_RGB32);
        image.fill(window);
        progress.render(&image, {}, {}, QWidget::DrawChildren);
        // The image shows the whole of `progress`, so the bar's rect is mapped into those
        // coordinates before any pixel is read.
        const QRect placed(bar->mapTo(&progress, QPoint()), bar->size());
        const int middle = placed.center().y();
        // The bar is a quarter done. If it is 320 pixels wide, the fill ends near offset 80; the
        // track is read at offset 240 and the done part at 40, so neither sample is close to the
        // boundary.
        const QColor track = image.pixelColor(placed.left() + placed.width() * 3 / 4, middle);
        const QColor done = image.pixelColor(placed.left() + placed.width() / 8, middle);
        EXPECT_LE(channelDistance(track, SR::progressTrack.resolve(appearance)), 8) << name;
        EXPECT_GE(SR::contrastRatio(track, window), 1.5) << name;
        // Fusion shades the accent that fills the part done; it stays clear of the track.
        EXPECT_GE(SR::contrastRatio(done, track), 2.0) << name;
    }
    SR::applyAppearance(before);
}

namespace {

// A scroll bar whose style option a test can read, as the style sees it.
class ReadableScrollBar final : public QScrollBar
{
public:
    using QScrollBar::initStyleOption;
    using QScrollBar::QScrollBar;
};

} // namespace

// The light scroll bar's handle was lighter than its track, and the dark one's all but matched it.
TEST(ControlStyle, AScrollBarsHandleStandsOutFromItsTrackInBothAppearances)
{
    const SR::Appearance before = SR::currentAppearance();
    ControlStyle style;
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        const bool dark = appearance == SR::Appearance::dark;
        const char *name = dark ? "dark" : "light";
        SR::applyAppearance(appearance);
        ReadableScrollBar bar(Qt::Vertical);
        bar.setStyle(&style);
        // The handle takes about pageStep / (range + pageStep) of its groove, here 100 / 400, a
        // quarter. The value starts at 0, so the handle lies at the top and the groove below it is
        // the add-page area sampled as track.
        bar.setRange(0, 300);
        bar.setPageStep(100);
        bar.resize(bar.sizeHint().width(), 240);
        QImage image(bar.size(), QImage::Format_RGB32);
        image.fill(SR::SRColor::background.resolve(appearance));
        bar.render(&image, {}, {}, QWidget::DrawChildren);

        QStyleOptionSlider option;
        // initStyleOption is protected in QScrollBar, and ReadableScrollBar makes it public. The
        // option holds the same range, value and size as the rendered bar, so the rects computed
        // from it match the image.
        bar.initStyleOption(&option);
        const QRect handle =
            style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar);
        const QRect page =
            style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage, &bar);
        ASSERT_TRUE(handle.isValid() && page.isValid()) << name;
        const QColor handleColor = image.pixelColor(handle.center());
        const QColor trackColor = image.pixelColor(page.center());
        EXPECT_EQ(handleColor, SR::scrollBarHandle.resolve(appearance)) << name;
        EXPECT_EQ(trackColor, SR::scrollBarTrack.resolve(appearance)) << name;
        EXPECT_GE(SR::contrastRatio(handleColor, trackColor), 3.0) << name;
        // Darker than its track on a light window, lighter on a dark one.
        EXPECT_EQ(qGray(handleColor.rgb()) > qGray(trackColor.rgb()), dark) << name;
    }
    SR::applyAppearance(before);
}
