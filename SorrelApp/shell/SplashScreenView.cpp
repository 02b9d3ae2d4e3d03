/*
 * Paints the splash from three numbers: the mark's scale, its opacity and the text's opacity. A
 * showing starts in showEvent(), which runs appear(); that starts two animations which write the
 * numbers through the setters, and each setter asks for a repaint, so paintEvent() only draws the
 * current state. The timer that reports the end runs apart from the animations and does not wait
 * for them.
 */
#include "SorrelApp/shell/SplashScreenView.h"

#include "SorrelApp/shell/BrandMark.h"
#include "design-system/SRColor.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"

#include <cmath>
#include <numbers>

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPauseAnimation>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QShowEvent>
#include <QTimer>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr double markSide = 96;
constexpr double stackSpacing = 16;
// The mark's animation ends at 1000 ms and the name's at 650, which leaves the finished picture
// standing for 600 ms.
constexpr int finishDelayMs = 1600;

// A damped spring with a response (period) of 0.55 s and a damping fraction of 0.7, run for one
// second, by which time it has settled to within 0.1 %.
constexpr int springDurationMs = 1000;

// The step response of the spring: 0 at progress 0, past the target on the way, then back to it.
// Its peak is about 1.046 at 0.385 s, so the scale reaches about 1.008 before it settles. At 1 the
// exact end is returned, because the formula still has a tiny remainder there.
qreal springProgress(qreal progress)
{
    if (progress >= 1.0)
        return 1.0;
    constexpr double response = 0.55;
    constexpr double damping = 0.7;
    const double omega = 2 * std::numbers::pi / response;
    const double dampedOmega = omega * std::sqrt(1 - damping * damping);
    const double t = progress * springDurationMs / 1000.0;
    const double decay = std::exp(-damping * omega * t);
    return 1 - decay * (std::cos(dampedOmega * t) +
                        damping * omega / dampedOmega * std::sin(dampedOmega * t));
}

QEasingCurve springCurve()
{
    QEasingCurve curve;
    curve.setCustomType(&springProgress);
    return curve;
}

// Sets no start value, so an animation runs from what the property holds when it starts: 0.82 for
// the scale and 0 for the opacities on a new splash. `property` must match one of the Q_PROPERTY
// names.
QPropertyAnimation *animate(QObject *target, const char *property, qreal to, int durationMs,
                            const QEasingCurve &curve, QObject *parent)
{
    auto *animation = new QPropertyAnimation(target, property, parent);
    animation->setEndValue(to);
    animation->setDuration(durationMs);
    animation->setEasingCurve(curve);
    return animation;
}

} // namespace

QString productName()
{
    return QStringLiteral("Quillmere® Sorrel");
}

QEasingCurve easeOutCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

SplashScreenView::SplashScreenView(bool reduceMotion, std::function<void()> onFinished,
                                   QWidget *parent)
    : QWidget(parent), m_onFinished(std::move(onFinished)), m_reduceMotion(reduceMotion)
{
    setAutoFillBackground(false);
}

void SplashScreenView::setMarkScale(qreal scale)
{
    m_markScale = scale;
    update();
}

void SplashScreenView::setMarkOpacity(qreal opacity)
{
    m_markOpacity = opacity;
    update();
}

void SplashScreenView::setTextOpacity(qreal opacity)
{
    m_textOpacity = opacity;
    update();
}

void SplashScreenView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from the task bar sends a spontaneous show: not a new showing.
    if (!event->spontaneous() && !m_shown) {
        m_shown = true;
        appear();
    }
}

void SplashScreenView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window sends a spontaneous hide, which does not end the showing.
    if (!event->spontaneous())
        m_shown = false;
}

void SplashScreenView::appear()
{
    // The pointers are null once DeleteWhenStopped has removed an animation. One still running is
    // stopped, so that two do not write the same property.
    for (QAbstractAnimation *running : {m_markAnimation.data(), m_textAnimation.data()}) {
        if (running)
            running->stop();
    }
    if (m_reduceMotion) {
        setMarkScale(1.0);
        setMarkOpacity(1.0);
        setTextOpacity(1.0);
    } else {
        auto *mark = new QParallelAnimationGroup(this);
        mark->addAnimation(animate(this, "markScale", 1.0, springDurationMs, springCurve(), mark));
        mark->addAnimation(
            animate(this, "markOpacity", 1.0, springDurationMs, springCurve(), mark));
        auto *text = new QSequentialAnimationGroup(this);
        text->addPause(250);
        text->addAnimation(animate(this, "textOpacity", 1.0, 400, easeOutCurve(), text));
        m_markAnimation = mark;
        m_textAnimation = text;
        mark->start(QAbstractAnimation::DeleteWhenStopped);
        text->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // `this` as the context drops the call if the splash is destroyed first; hiding does not
    // cancel it.
    QTimer::singleShot(finishDelayMs, Qt::PreciseTimer, this, [this] {
        if (m_onFinished)
            m_onFinished();
        emit finished();
    });
}

void SplashScreenView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.fillRect(rect(), SR::SRColor::background.resolve());

    const QFont &font = SR::SRTypography::title();
    const double textHeight = QFontMetricsF(font).height();
    const double stackHeight = markSide + stackSpacing + textHeight;
    const double top = (height() - stackHeight) / 2;
    const QPointF markCentre(width() / 2.0, top + markSide / 2);

    painter.save();
    // The spring carries the opacity past 1 for a while, outside the painter's range of 0 to 1.
    painter.setOpacity(std::clamp(m_markOpacity, 0.0, 1.0));
    // With the origin at the mark's centre, scale() grows it evenly to all sides; otherwise it
    // would drift from its place.
    painter.translate(markCentre);
    painter.scale(m_markScale, m_markScale);
    paintBrandMark(painter, QRectF(-markSide / 2, -markSide / 2, markSide, markSide),
                   SR::sparklesSymbol, SR::SRColor::accent.resolve());
    painter.restore();

    painter.setOpacity(std::clamp(m_textOpacity, 0.0, 1.0));
    painter.setFont(font);
    painter.setPen(SR::SRColor::textPrimary.resolve());
    painter.drawText(QRectF(0, top + markSide + stackSpacing, width(), textHeight),
                     Qt::AlignHCenter | Qt::AlignTop, productName());
}

} // namespace SorrelApp
