#pragma once

#include <functional>

#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

class QAbstractAnimation;

namespace SorrelApp {

// The product name as the splash and the window show it.
QString productName();

// The standard ease-out timing curve of the splash's animations: a cubic Bézier through
// (0.58, 1).
QEasingCurve easeOutCurve();

// Covers the main window when it opens: on the background colour, the product mark grows from
// 82 % to full size on a spring while fading in, and the product name fades in from 0.25 s to
// 0.65 s. 1.6 s after each time it is shown it calls onFinished and emits finished(), exactly
// once per showing, whether or not the animations are done; it never removes itself. With
// reduced motion everything stands at its final value from the first frame. GUI thread.
class SplashScreenView final : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal markScale READ markScale WRITE setMarkScale)
    Q_PROPERTY(qreal markOpacity READ markOpacity WRITE setMarkOpacity)
    Q_PROPERTY(qreal textOpacity READ textOpacity WRITE setTextOpacity)

public:
    // `reduceMotion` is the user's setting, read once at start-up before the window is built
    // (SorrelPlatform::readReducedMotion); the splash never reads it itself.
    explicit SplashScreenView(bool reduceMotion, std::function<void()> onFinished = {},
                              QWidget *parent = nullptr);

    bool reduceMotion() const { return m_reduceMotion; }

    qreal markScale() const { return m_markScale; }
    qreal markOpacity() const { return m_markOpacity; }
    qreal textOpacity() const { return m_textOpacity; }
    void setMarkScale(qreal scale);
    void setMarkOpacity(qreal opacity);
    void setTextOpacity(qreal opacity);

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void appear();

    std::function<void()> m_onFinished;
    const bool m_reduceMotion;
    bool m_shown = false;
    qreal m_markScale = 0.82;
    qreal m_markOpacity = 0;
    qreal m_textOpacity = 0;
    QPointer<QAbstractAnimation> m_markAnimation;
    QPointer<QAbstractAnimation> m_textAnimation;
};

} // namespace SorrelApp
