#include "SorrelApp/screens/kit/QuarantineFlow.h"

#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScreenText.h"

#include <QMessageBox>
#include <QWidget>

namespace SorrelApp {

using SorrelCore::QuarantineResult;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

QuarantineFlow::QuarantineFlow(QWidget &screen, std::set<Uuid> *ticks,
                               std::function<void()> refresh, QWidget *list)
    : m_screen(&screen), m_list(list), m_ticks(ticks), m_refresh(std::move(refresh))
{}

QuarantineFlow::~QuarantineFlow() = default;

void QuarantineFlow::confirm(std::int64_t count, const QString &title, const QString &message,
                             HandOver handOver, const QString &actionText)
{
    if (count == 0 || m_confirmation || !m_screen)
        return;
    m_confirmation = openConfirmation(
        m_screen, title, message, actionText, ConfirmationRole::destructive,
        [this, screen = m_screen, handOver = std::move(handOver)] {
            // The route calls back after the screen may have gone: the flow goes
            // with it.
            auto passed = std::make_shared<std::vector<Uuid>>();
            *passed = handOver([this, screen, passed](QuarantineResult result) {
                if (screen)
                    finished(*passed, result);
            });
        },
        {}, m_list);
    m_confirmation->setObjectName(QStringLiteral("quarantineConfirmation"));
}

void QuarantineFlow::dismissConfirmation()
{
    if (m_confirmation)
        m_confirmation->reject();
}

void QuarantineFlow::finished(const std::vector<Uuid> &passed, const QuarantineResult &result)
{
    // Every item handed over leaves the ticks, moved or not: one that failed stays listed,
    // unticked.
    if (m_ticks) {
        for (const Uuid &id : passed)
            m_ticks->erase(id);
    }
    if (m_refresh)
        m_refresh();
    if (result.failed.empty() || m_alert)
        return;
    // Back to the list that holds the rows left, whatever took the focus while the items were
    // moved (the list or its footer button may have been disabled meanwhile).
    m_alert = openFailureAlert(m_screen, QString::fromUtf8(quarantineFailureTitle),
                               failureLines(result.failed), {}, m_list);
    m_alert->setObjectName(QStringLiteral("quarantineFailureAlert"));
}

QuarantineFlow::HandOver handOverTicked(std::function<std::vector<ScanItem>()> ticked,
                                        QuarantineFlow::Route route)
{
    return [ticked = std::move(ticked), route = std::move(route)](QuarantineFlow::Done done) {
        std::vector<ScanItem> items = ticked();
        std::vector<Uuid> passed = idsOf(items);
        if (!items.empty())
            route(std::move(items), std::move(done));
        return passed;
    };
}

} // namespace SorrelApp
