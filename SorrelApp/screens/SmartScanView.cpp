/*
 * Presents one centred column that starts a scan, follows its progress, and sums up the last run.
 * The SmartScan functions turn optional progress and an optional run into a bar fraction and lines
 * of text. A new run goes through showRun(), which rebuilds the cached summary and then calls
 * refresh(); progress and save failures go straight to refresh(), which reuses that summary. What
 * is visible depends on whether a scan is running: the bar and Cancel while it does, otherwise the
 * run button and whichever of the two text lines is not empty.
 */
#include "SorrelApp/screens/SmartScanView.h"

#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/KeyboardFocus.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/DistinctItems.h"
#include "core/Progress.h"
#include "core/ScanRun.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace SmartScan {

// No progress at all and progress without a known fraction both end as nullopt, so the bar needs
// to handle just one "unknown" case.
std::optional<double> barFraction(const std::optional<SorrelCore::ScanProgress> &progress)
{
    return progress ? progress->fractionCompleted() : std::nullopt;
}

// The category appears by its id, as the scan reports it, and not by a display name.
QString statusText(const std::optional<SorrelCore::ScanProgress> &progress)
{
    if (!progress)
        return QStringLiteral("Scanning…");
    return QString::fromStdString(progress->categoryID) + QStringLiteral(" — ") +
           countText(progress->itemsFound) + QStringLiteral(" items found");
}

// The order of the checks matters: without a run there is nothing to ask, and a run that completed
// no category must not be summed up as a result. A run that completed a category but found nothing
// still gets the counts line.
QString lastRunText(const std::optional<SorrelCore::ScanRun> &run)
{
    if (!run)
        return {};
    if (!run->hasCompletedAny())
        return QString::fromLatin1(scanInvitationText);
    // Walks the items of the whole run, which is why showRun() keeps the text instead of having
    // refresh() make it again.
    const SorrelCore::DistinctTotal total = SorrelCore::distinctTotal(run->items);
    return QStringLiteral("Last run: ") + countText(total.count) + QStringLiteral(" items, ") +
           byteText(total.bytes) + QStringLiteral(" reclaimable");
}

} // namespace SmartScan

namespace {

constexpr int largeButtonHeight = 32;
// Added once to the width hint, so it covers both sides together: a hint of 100 gives a minimum
// width of 124.
constexpr int largeButtonPadding = 24;

} // namespace

SmartScanView::SmartScanView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment)
{
    setWindowTitle(QStringLiteral("Smart Scan"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    auto *symbol = new SymbolView(40, this);
    symbol->setSymbol("sparkle.magnifyingglass", SR::SRColor::accent);

    auto *title = new QLabel(QStringLiteral("Smart Scan"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(SR::SRTypography::title());
    colors->set(title, QPalette::WindowText, SR::SRColor::textPrimary);

    auto *caption = new QLabel(
        QStringLiteral("Checks system junk, cache and logs, trash, downloads, large & old files, "
                       "developer junk, and privacy traces in one pass. Duplicates, app "
                       "leftovers, security, and startup items each have their own dedicated "
                       "scan."),
        this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setFont(SR::SRTypography::body());
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignHCenter);
    // This width must equal the one passed to heightForWidth() below, or the reserved height would
    // belong to another line break. Font and word wrap are set earlier because the measured height
    // depends on them.
    caption->setFixedWidth(460);
    // A centred item of a box layout is not given its height for its width: ask for it.
    caption->setMinimumHeight(caption->heightForWidth(460));
    colors->set(caption, QPalette::WindowText, SR::SRColor::textSecondary);

    m_bar = new ScanProgressBar(std::nullopt, std::nullopt, QString(), this);
    // Equal maximum and minimum pin the bar at 360, so a changing status label cannot alter its
    // width.
    m_bar->setMaximumWidth(360);
    m_bar->setMinimumWidth(360);

    m_lastRun = new QLabel(this);
    m_lastRun->setObjectName(QStringLiteral("lastRun"));
    m_lastRun->setFont(SR::SRTypography::caption());
    colors->set(m_lastRun, QPalette::WindowText, SR::SRColor::textSecondary);

    m_saveFailure = new QLabel(this);
    m_saveFailure->setObjectName(QStringLiteral("saveFailure"));
    m_saveFailure->setFont(SR::SRTypography::caption());
    // A QLabel guesses the format by default; plain text keeps characters such as "<" in a failure
    // message from being read as markup.
    m_saveFailure->setTextFormat(Qt::PlainText);
    colors->set(m_saveFailure, QPalette::WindowText, SR::SRColor::warning);

    m_runButton = new QPushButton(QStringLiteral("Run Smart Scan"), this);
    m_runButton->setObjectName(QStringLiteral("runButton"));
    // The hint is taken after the text is set, since it is measured from that text.
    m_runButton->setMinimumSize(m_runButton->sizeHint().width() + largeButtonPadding,
                                largeButtonHeight);
    colors->set(m_runButton, QPalette::ButtonText, SR::SRColor::accent);
    connect(m_runButton, &QPushButton::clicked, this, [this] { m_environment.runSmartScan(); });

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setMinimumSize(m_cancelButton->sizeHint().width() + largeButtonPadding,
                                   largeButtonHeight);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_environment.cancelScan(); });

    auto *column = new QVBoxLayout(this);
    const int spacing = static_cast<int>(SR::SRSpacing::md);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    // Equal stretches here and at the end of the column share the spare height, which centres the
    // content vertically.
    column->addStretch(1);
    // The alignment lets a widget keep its own width; without it the layout would stretch the
    // widget across the column.
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addWidget(m_lastRun, 0, Qt::AlignHCenter);
    column->addWidget(m_saveFailure, 0, Qt::AlignHCenter);
    column->addWidget(m_runButton, 0, Qt::AlignHCenter);
    column->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&m_environment.scanning(), &LongOperationSignals::changed, this,
            &SmartScanView::refresh);
    // Goes to showRun() and not to refresh(), which would show the old summary again.
    connect(&m_environment, &AppEnvironment::latestScanRunChanged, this, &SmartScanView::showRun);
    connect(&m_environment, &AppEnvironment::scanSaveFailuresChanged, this,
            &SmartScanView::refresh);
    // Also runs refresh(), so the first display needs no signal.
    showRun();
}

// The text must be stored before refresh() reads it.
void SmartScanView::showRun()
{
    m_lastRunText = SmartScan::lastRunText(m_environment.latestScanRun());
    refresh();
}

// Sets values first and visibility after, from one reading of the scanning flag, so the bar, the
// lines and the buttons agree with each other.
void SmartScanView::refresh()
{
    const bool scanning = m_environment.isScanning();
    const auto &progress = m_environment.scanProgress();
    const QString &lastRun = m_lastRunText;

    m_bar->setFractionComplete(SmartScan::barFraction(progress));
    m_bar->setStartedAt(m_environment.scanStartedAt());
    m_bar->setStatusLabel(SmartScan::statusText(progress));
    m_bar->setVisible(scanning);
    m_lastRun->setText(lastRun);
    // A hidden widget takes no room in the layout, so an empty line leaves no gap above the
    // button.
    m_lastRun->setVisible(!scanning && !lastRun.isEmpty());
    const QString saveFailure = scanSaveFailureText(m_environment.scanSaveFailures(), {});
    m_saveFailure->setText(saveFailure);
    // A failure to save waits until no scan is running, then shares the column with the last-run
    // line.
    m_saveFailure->setVisible(!scanning && !saveFailure.isEmpty());
    // One takes the other's place, and its keyboard focus with it.
    if (scanning)
        showInstead(m_runButton, m_cancelButton);
    else
        showInstead(m_cancelButton, m_runButton);
}

} // namespace SorrelApp
