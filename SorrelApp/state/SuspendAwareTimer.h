#pragma once

#include "platform/BootClockTimer.h"

#include <chrono>

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace SorrelApp {

// A single-shot timer whose wait counts the time the computer spends suspended, so a wait of
// five minutes that spans a night's sleep ends at the wake. Where the system gives no such
// clock it falls back to QTimer, whose clock stops during suspend. GUI thread (or the thread
// it lives on) only.
class SuspendAwareTimer final : public QObject
{
    Q_OBJECT

public:
    explicit SuspendAwareTimer(QObject *parent = nullptr);
    ~SuspendAwareTimer() override;

    // Starts the timer to fire once after `delay`, replacing a pending start; a zero or
    // negative delay fires at the next turn of the event loop.
    void start(std::chrono::nanoseconds delay);
    // Drops a pending start.
    void stop();
    bool isActive() const { return m_active; }

signals:
    void timeout();

private:
    void fire();

    SorrelPlatform::BootClockTimer m_timer;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_fallback = nullptr;
    bool m_active = false;
};

} // namespace SorrelApp
