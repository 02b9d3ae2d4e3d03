/*
 * Shows which installed applications have a newer version, with a button to the homepage where one
 * can be opened. The check runs in AppEnvironment; this view starts it from its button and follows
 * its state. rebuildRows turns the candidates into rows, while refresh reduces the same state to
 * flags, from which the free functions choose the texts and the lower part. A missing candidate
 * list means no result yet, an empty one means nothing to update.
 */
#include "SorrelApp/screens/AppUpdaterView.h"

#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/AppUpdateCandidate.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace AppUpdater {

// The order of the tests decides: candidates win over a running or failed recheck. A first check
// is busy while it runs and checkFailed when it fails. A recheck after an empty result, with the
// arguments true, false, true, false, passes all three tests and stays upToDate, so only the
// button shows that it runs.
AppUpdaterContent content(bool hasResult, bool hasCandidates, bool isChecking, bool checkFailed)
{
    if (hasCandidates)
        return AppUpdaterContent::candidates;
    if (!hasResult && isChecking)
        return AppUpdaterContent::busy;
    // A failed check must never read as "not checked" or as "up to date".
    if (checkFailed && !isChecking)
        return AppUpdaterContent::checkFailed;
    return hasResult ? AppUpdaterContent::upToDate : AppUpdaterContent::notChecked;
}

// Complements content(): with candidates that function never returns checkFailed, so the failure
// goes into the header instead; without them this is false, so the reason does not appear twice.
bool showsFailureLine(bool hasCandidates, bool isChecking, bool checkFailed)
{
    return hasCandidates && checkFailed && !isChecking;
}

QString checkButtonText(bool isChecking, bool hasResult)
{
    if (isChecking)
        return QStringLiteral("Checking…");
    return hasResult ? QStringLiteral("Recheck") : QStringLiteral("Check for Updates");
}

QString summaryLine(std::int64_t count)
{
    if (count == 0)
        return {};
    return countText(count) + QStringLiteral(" update") + pluralS(count) +
           QStringLiteral(" available");
}

QString versionLine(const std::string &installed, const std::string &latest)
{
    return QStringLiteral("Installed ") + QString::fromStdString(installed) +
           QStringLiteral(" — ") + QString::fromStdString(latest) + QStringLiteral(" available");
}

// The presence test comes first because the address is dereferenced after it. rebuildRows relies
// on this too when it reads the homepage of a candidate that passed.
bool offersHomepage(const std::optional<std::string> &homepage)
{
    return homepage && isOpenableWebUrl(QString::fromStdString(*homepage));
}

} // namespace AppUpdater

AppUpdaterView::AppUpdaterView(AppEnvironment &environment, PlatformServices &platform,
                               QWidget *parent)
    : QWidget(parent), m_environment(environment), m_platform(platform)
{
    setWindowTitle(QStringLiteral("App Updater"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("App Updater"), this);
    m_header->setCaption(QStringLiteral(
        "Checks installed apps against a known-update catalog. Detects and links out to the "
        "developer's site — never downloads or installs automatically."));
    m_header->captionLabel()->setWordWrap(true);
    m_checkButton =
        m_header->addButton(QStringLiteral("checkButton"), QStringLiteral("Check for Updates"));
    connect(m_checkButton, &QPushButton::clicked, this,
            [this] { m_environment.checkForAppUpdates(); });

    m_list =
        new RowList(QStringLiteral("candidateList"), static_cast<int>(SR::SRSpacing::xs), this);

    m_stack = new ResultsStack(m_list, this);

    layOutScreen(this, {m_header}, m_stack);

    m_environment.appUpdateCheck().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    // Results of an earlier check are shown at once; no check is started here. Both calls need the
    // list, header, button and stack built above.
    rebuildRows();
    refresh();
}

AppUpdaterView::~AppUpdaterView() = default;

void AppUpdaterView::rebuildRows()
{
    // Cleared before the test below, so that a missing result leaves no old rows.
    m_list->clearRows();
    if (!m_environment.appUpdateCandidates())
        return;
    for (const SorrelCore::AppUpdateCandidate &candidate : *m_environment.appUpdateCandidates()) {
        const ListRow parts = m_list->newRow(QStringLiteral("candidateRow"), true);
        QWidget *row = parts.widget;
        TokenColors *colors = parts.colors;
        auto *name = new QLabel(QString::fromStdString(candidate.displayName), row);
        name->setObjectName(QStringLiteral("appName"));
        // A QLabel guesses the format by default, so a name containing markup would be rendered as
        // rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(SR::SRTypography::headline());
        colors->set(name, QPalette::WindowText, SR::SRColor::textPrimary);
        auto *versions = new QLabel(
            AppUpdater::versionLine(candidate.installedVersion, candidate.latestVersion), row);
        versions->setObjectName(QStringLiteral("versions"));
        versions->setTextFormat(Qt::PlainText);
        versions->setFont(SR::SRTypography::mono());
        colors->set(versions, QPalette::WindowText, SR::SRColor::textSecondary);
        parts.texts->addWidget(name);
        parts.texts->addWidget(versions);
        // Lets a screen reader announce the row as one phrase, such as "Notes, Installed 1.2 — 1.3
        // available".
        row->setAccessibleName(name->text() + QStringLiteral(", ") + versions->text());
        if (AppUpdater::offersHomepage(candidate.homepageURL)) {
            auto *view = new QPushButton(QStringLiteral("View"), row);
            view->setObjectName(QStringLiteral("viewButton"));
            colors->set(view, QPalette::ButtonText, SR::SRColor::info);
            // The button's handler keeps its own copy, since the candidate belongs to the
            // environment and a later check can replace it.
            const QString url = QString::fromStdString(*candidate.homepageURL);
            connect(view, &QPushButton::clicked, this,
                    [this, url] { openUrlOrExplain(this, m_platform, url); });
            parts.controls->addWidget(view, 0, Qt::AlignTop);
        }
        m_list->addRow(row);
    }
}

void AppUpdaterView::refresh()
{
    const auto &candidates = m_environment.appUpdateCandidates();
    const bool isChecking = m_environment.isCheckingForAppUpdates();
    // Zero stands for both no result and an empty one; has_value() below keeps the two apart.
    const auto count = candidates ? static_cast<std::int64_t>(candidates->size()) : 0;
    const auto &failure = m_environment.lastAppUpdateCheckFailureReason();
    const QString failureText = QString::fromStdString(failure.value_or(std::string()));
    m_header->setCountLine(AppUpdater::summaryLine(count));
    // An empty text is passed when the condition no longer holds, so that an old warning does not
    // stay.
    m_header->setWarningLine(
        AppUpdater::showsFailureLine(count > 0, isChecking, failure.has_value()) ? failureText
                                                                                 : QString());
    m_checkButton->setText(AppUpdater::checkButtonText(isChecking, candidates.has_value()));
    m_checkButton->setEnabled(!isChecking);

    m_content =
        AppUpdater::content(candidates.has_value(), count > 0, isChecking, failure.has_value());
    // All five values have a case and there is no default, so a compiler can warn when a new one
    // is added.
    switch (m_content) {
    case AppUpdaterContent::busy:
        m_stack->showBusy(operationBusyLook(m_environment.appUpdateCheckProgress(),
                                            m_environment.appUpdateCheckStartedAt(),
                                            QStringLiteral("Checking…")));
        break;
    case AppUpdaterContent::notChecked:
        m_stack->showEmpty({.symbol = "arrow.triangle.2.circlepath",
                            .tint = &SR::SRColor::info,
                            .text = QStringLiteral("Not checked yet")});
        break;
    case AppUpdaterContent::checkFailed:
        m_stack->showEmpty({.symbol = "arrow.triangle.2.circlepath",
                            .tint = &SR::SRColor::warning,
                            .text = failureText,
                            .textTint = &SR::SRColor::warning});
        break;
    case AppUpdaterContent::upToDate:
        m_stack->showEmpty({.symbol = "checkmark.circle",
                            .tint = &SR::SRColor::success,
                            .text = QStringLiteral("Everything checked is up to date")});
        break;
    case AppUpdaterContent::candidates:
        // The rows are filled by rebuildRows; here they are only brought into view.
        m_stack->showResults();
        break;
    }
}

} // namespace SorrelApp
