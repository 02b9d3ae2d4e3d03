/*
 * Runs a one-shot timer on one of two sources, chosen once in the constructor: a descriptor
 * watched by a socket notifier or, when that timer is not valid, a QTimer. The other methods tell
 * which is in use by whether m_notifier is null.
 */
#include "SorrelApp/state/SuspendAwareTimer.h"

#include <QSocketNotifier>
#include <QTimer>

namespace SorrelApp {

SuspendAwareTimer::SuspendAwareTimer(QObject *parent) : QObject(parent)
{
    if (m_timer.valid()) {
        m_notifier = new QSocketNotifier(m_timer.fd(), QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            if (m_timer.takeExpiry())
                fire();
        });
    } else {
        m_fallback = new QTimer(this);
        m_fallback->setSingleShot(true);
        m_fallback->setTimerType(Qt::PreciseTimer);
        connect(m_fallback, &QTimer::timeout, this, &SuspendAwareTimer::fire);
    }
}

SuspendAwareTimer::~SuspendAwareTimer() = default;

void SuspendAwareTimer::start(std::chrono::nanoseconds delay)
{
    m_active = true;
    if (m_notifier) {
        m_timer.arm(delay);
        m_notifier->setEnabled(true);
    } else {
        // Rounded up so that it does not fire early: 1.2 ms becomes 2 ms, and a negative delay
        // becomes 0.
        m_fallback->start(std::chrono::ceil<std::chrono::milliseconds>(
            std::max(delay, std::chrono::nanoseconds::zero())));
    }
}

void SuspendAwareTimer::stop()
{
    m_active = false;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_timer.disarm();
    } else {
        m_fallback->stop();
    }
}

void SuspendAwareTimer::fire()
{
    if (m_notifier)
        m_notifier->setEnabled(false);
    // Cleared before the signal, so a slot that calls start() again is not undone here.
    m_active = false;
    emit timeout();
}

} // namespace SorrelApp
