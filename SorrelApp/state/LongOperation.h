#pragma once

#include "core/Progress.h"
#include "core/Timestamp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

#include <QFlags>
#include <QObject>

namespace SorrelApp {

// The change signal of every LongOperation, in a class of its own because moc reads no
// templates.
class LongOperationSignals : public QObject
{
    Q_OBJECT

public:
    // What a change touched.
    enum class Part {
        result = 0x1, // the result or the failure flag
        busy = 0x2,
        progress = 0x4,
        startedAt = 0x8,
    };
    Q_DECLARE_FLAGS(Parts, Part)
    Q_FLAG(Parts)

    // The way a screen follows an operation: on every change `context` runs `onResult` first
    // when the result changed, then `onChange`.
    template <typename OnResult, typename OnChange>
    QMetaObject::Connection follow(QObject *context, OnResult onResult, OnChange onChange)
    {
        return connect(
            this, &LongOperationSignals::changed, context,
            [onResult = std::move(onResult), onChange = std::move(onChange)](Parts parts) mutable {
                if (parts.testFlag(Part::result))
                    onResult();
                onChange();
            });
    }

signals:
    // One signal per write, on the GUI thread, naming what it touched.
    void changed(SorrelApp::LongOperationSignals::Parts parts);

protected:
    LongOperationSignals() = default;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LongOperationSignals::Parts)

// One run of a long operation, from begin() to end(). Runs are numbered in the order they
// began; `target` names what the run writes when one operation has several (a scan's
// category), so that only runs of the same target replace each other. `replaced` is stopped
// when a newer run takes this one's place (see LongOperationOverlap).
struct LongOperationRun
{
    std::uint64_t number = 0;
    std::string target;
    std::stop_token replaced;
};

// How the runs of one operation overlap.
enum class LongOperationOverlap {
    // Side by side (a scheduled scan and a screen's): the busy state lasts until the last run
    // ends.
    sideBySide,
    // A run that begins takes the place of every run still going: each is told to stop (its
    // `replaced` token), no longer counts as running, and nothing it writes or reports is kept,
    // so the busy state ends with the newest run.
    newestOnly,
};

// A stop token stopped when either of two tokens is. Its token works while it lives.
class EitherStop final
{
public:
    EitherStop(const std::stop_token &first, const std::stop_token &second)
        : m_first(first, Forward{&m_source}), m_second(second, Forward{&m_source})
    {}
    std::stop_token token() const { return m_source.get_token(); }

private:
    struct Forward
    {
        std::stop_source *source;
        void operator()() const noexcept { source->request_stop(); }
    };

    std::stop_source m_source;
    std::stop_callback<Forward> m_first;
    std::stop_callback<Forward> m_second;
};

// Everything the screens see of one long operation: its result, whether it runs, its latest
// progress, when it started, and whether its last run failed; and the run count that decides
// which run may write.
//
// Runs may overlap (a scheduled scan and a screen's). The rule: the result of the newest run
// of a target stands, and an older run of that target never overwrites it; the busy state
// lasts until the last run ends (for an operation made with LongOperationOverlap::newestOnly,
// until the newest ends); progress comes from the newest run only, and the start time is the
// newest run's.
//
// GUI thread only. Every write emits changed() once, with the parts it touched: the busy flag
// and the start time only when they change; the progress on every write; the result on every
// write, or, when the operation was made with a comparison, only when it differs.
template <typename Result, typename Progress = SorrelCore::OperationProgress>
class LongOperation final : public LongOperationSignals
{
public:
    // Whether two results are the same, so that storing an equal one notifies nobody.
    using SameResult = std::function<bool(const Result &, const Result &)>;

    explicit LongOperation(SameResult sameResult = {},
                           LongOperationOverlap overlap = LongOperationOverlap::sideBySide)
        : m_sameResult(std::move(sameResult)), m_overlap(overlap)
    {}

    const Result &result() const { return m_result; }
    bool isBusy() const { return m_busy; }
    const std::optional<Progress> &progress() const { return m_progress; }
    const std::optional<SorrelCore::Timestamp> &startedAt() const { return m_startedAt; }
    // Whether the newest run to write failed; cleared when a run begins.
    bool lastRunFailed() const { return m_lastRunFailed; }

    // Plain writes, outside any run: a route that prunes what it quarantined, a test that
    // seeds a state.
    void setResult(Result value)
    {
        updateResult([&value](Result &result) { result = std::move(value); });
    }
    // Changes the result in place; notifies as setResult() does.
    template <typename Change>
    void updateResult(Change &&change)
    {
        if (notifies(std::forward<Change>(change)))
            emit changed(Part::result);
    }
    void setBusy(bool busy)
    {
        if (std::exchange(m_busy, busy) != busy)
            emit changed(Part::busy);
    }
    void setProgress(std::optional<Progress> progress)
    {
        m_progress = std::move(progress);
        emit changed(Part::progress);
    }
    void setStartedAt(std::optional<SorrelCore::Timestamp> startedAt)
    {
        if (std::exchange(m_startedAt, startedAt) != startedAt)
            emit changed(Part::startedAt);
    }

    // Begins a run started at `now`: busy, started now, no progress yet, no failure. For a
    // newestOnly operation, the runs still going are stopped and no longer count.
    LongOperationRun begin(SorrelCore::Timestamp now, std::string target = {})
    {
        if (m_overlap == LongOperationOverlap::newestOnly) {
            m_replaceRunning.request_stop();
            m_replaceRunning = std::stop_source();
            m_firstCounted = m_lastBegun + 1;
            m_running = 0;
        }
        LongOperationRun run{.number = ++m_lastBegun,
                             .target = std::move(target),
                             .replaced = m_overlap == LongOperationOverlap::newestOnly
                                             ? m_replaceRunning.get_token()
                                             : std::stop_token{}};
        m_newestOfTarget[run.target] = run.number;
        ++m_running;
        Parts parts = Part::progress;
        if (!std::exchange(m_busy, true))
            parts |= Part::busy;
        if (std::exchange(m_startedAt, now) != now)
            parts |= Part::startedAt;
        if (std::exchange(m_lastRunFailed, false))
            parts |= Part::result;
        m_progress.reset();
        emit changed(parts);
        return run;
    }

    // Whether no run of the same target has begun since `run`.
    bool isNewest(const LongOperationRun &run) const
    {
        const auto found = m_newestOfTarget.find(run.target);
        return found != m_newestOfTarget.end() && found->second == run.number;
    }

    // A progress report of `run`; dropped unless it is the newest run begun.
    void report(const LongOperationRun &run, Progress progress)
    {
        if (run.number == m_lastBegun)
            setProgress(std::move(progress));
    }

    // The outcome of `run`: when it is the newest of its target, `write` stores it (empty:
    // the result is kept) and the failure flag becomes `failed`; else nothing changes.
    // Returns whether it wrote.
    bool complete(const LongOperationRun &run, bool failed,
                  const std::function<void(Result &)> &write)
    {
        if (!isNewest(run))
            return false;
        const bool resultChanged = write && notifies(write);
        const bool failureChanged = std::exchange(m_lastRunFailed, failed) != failed;
        if (resultChanged || failureChanged)
            emit changed(Part::result);
        return true;
    }

    // Ends `run`. The last run to end clears the busy flag, the progress and the start time;
    // the newest run ending before an older one clears the progress only; a run that a newer
    // one replaced changes nothing.
    void end(const LongOperationRun &run)
    {
        if (run.number < m_firstCounted)
            return;
        if (m_running > 0)
            --m_running;
        if (m_running > 0) {
            if (run.number == m_lastBegun)
                setProgress(std::nullopt);
            return;
        }
        Parts parts = Part::progress;
        if (std::exchange(m_busy, false))
            parts |= Part::busy;
        if (std::exchange(m_startedAt, std::nullopt))
            parts |= Part::startedAt;
        m_progress.reset();
        emit changed(parts);
    }

    // The number of runs begun and not yet ended.
    int running() const { return m_running; }

private:
    // Applies `change` to the result; true when that is to be notified.
    template <typename Change>
    bool notifies(Change &&change)
    {
        if (!m_sameResult) {
            change(m_result);
            return true;
        }
        Result before = m_result;
        change(m_result);
        return !m_sameResult(before, m_result);
    }

    const SameResult m_sameResult;
    const LongOperationOverlap m_overlap;
    Result m_result{};
    bool m_busy = false;
    std::optional<Progress> m_progress;
    std::optional<SorrelCore::Timestamp> m_startedAt;
    bool m_lastRunFailed = false;

    std::uint64_t m_lastBegun = 0;
    // Runs numbered below this were replaced (newestOnly); their stop source is the one before
    // m_replaceRunning.
    std::uint64_t m_firstCounted = 0;
    std::stop_source m_replaceRunning;
    std::map<std::string, std::uint64_t> m_newestOfTarget;
    int m_running = 0;
};

} // namespace SorrelApp
