#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace SorrelApp {

// Carries an engine's progress reports from its thread to the GUI thread without flooding the
// event loop: the engine's thread keeps only the latest report and posts at most one pending
// delivery; the GUI thread applies the latest report, at most once per `minimumInterval`.
// An engine that reports per entry therefore costs a bounded number of GUI updates however
// often it reports.
//
// Made on the GUI thread with the object that receives the updates (`context`, which must
// outlive the engine's calls of callback(): the state object joins its workers before it
// goes) and the function that applies a report there. close() on the GUI thread ends the run:
// a report still on its way is dropped.
template <typename Progress>
class ProgressCoalescer final : public std::enable_shared_from_this<ProgressCoalescer<Progress>>
{
public:
    using Apply = std::function<void(const Progress &)>;

    static constexpr std::chrono::milliseconds defaultInterval{16};

    static std::shared_ptr<ProgressCoalescer>
    create(QObject *context, Apply apply,
           std::chrono::milliseconds minimumInterval = defaultInterval)
    {
        return std::shared_ptr<ProgressCoalescer>(
            new ProgressCoalescer(context, std::move(apply), minimumInterval));
    }

    // The callback to hand to the engine; callable from any thread, any number of times. It
    // holds the coalescer, never the context.
    std::function<void(const Progress &)> callback()
    {
        return
            [self = this->shared_from_this()](const Progress &progress) { self->offer(progress); };
    }

    // Stores the report as the latest and posts a delivery unless one is pending. Any thread.
    void offer(const Progress &progress)
    {
        {
            std::lock_guard lock(m_mutex);
            m_latest = progress;
        }
        if (m_pending.exchange(true))
            return;
        QMetaObject::invokeMethod(
            m_context, [self = this->shared_from_this()] { self->deliver(); },
            Qt::QueuedConnection);
    }

    // Ends the run: later deliveries apply nothing. GUI thread.
    void close() { m_closed = true; }

    // The number of reports applied on the GUI thread so far.
    int deliveries() const { return m_deliveries; }

private:
    ProgressCoalescer(QObject *context, Apply apply, std::chrono::milliseconds minimumInterval)
        : m_context(context), m_guard(context), m_apply(std::move(apply)),
          m_minimumInterval(minimumInterval)
    {}

    // GUI thread.
    void deliver()
    {
        if (m_closed || !m_guard)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (m_lastDelivery && now - *m_lastDelivery < m_minimumInterval) {
            // Too soon after the last one: come back when the interval is over, still pending,
            // so the engine's thread posts nothing meanwhile.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_minimumInterval -
                                                                           (now - *m_lastDelivery));
            QTimer::singleShot(wait, m_context,
                               [self = this->shared_from_this()] { self->deliver(); });
            return;
        }
        m_pending = false;
        std::optional<Progress> latest;
        {
            std::lock_guard lock(m_mutex);
            latest = std::exchange(m_latest, std::nullopt);
        }
        if (!latest)
            return;
        m_lastDelivery = now;
        ++m_deliveries;
        m_apply(*latest);
    }

    QObject *const m_context;
    const QPointer<QObject> m_guard;
    const Apply m_apply;
    const std::chrono::milliseconds m_minimumInterval;

    std::mutex m_mutex;
    std::optional<Progress> m_latest; // guarded by m_mutex
    std::atomic<bool> m_pending{false};

    // GUI thread only.
    bool m_closed = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastDelivery;
    int m_deliveries = 0;
};

} // namespace SorrelApp
