#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <optional>

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace SorrelApp {

class AppEnvironment;
class ScanProgressBar;

// The derived values of the Smart Scan screen. Pure functions, any thread.
namespace SmartScan {

// The fraction of the progress bar: none (indeterminate) without progress, without a total or
// with a total below 1; else the units examined over the total, clamped to 0..1.
std::optional<double> barFraction(const std::optional<SorrelCore::ScanProgress> &progress);
// The category being scanned and the items found so far ("downloads — 12 items found"), or
// "Scanning…" without progress.
QString statusText(const std::optional<SorrelCore::ScanProgress> &progress);
// The last run's item count and total size ("Last run: 12 items, 4 KB reclaimable"), where an
// item that several categories list, or that lies inside another listed item, counts once
// (SorrelCore::distinctTotal); the invitation ("Run a scan to see results") when that run
// finished no category; empty (no line) without a run.
QString lastRunText(const std::optional<SorrelCore::ScanRun> &run);

} // namespace SmartScan

// What a Smart Scan covers, a button that starts one, its progress and a Cancel button while
// any scan runs, and a line summing up the last Smart Scan. Keeps no state of its own. GUI
// thread.
class SmartScanView final : public QWidget
{
    Q_OBJECT

public:
    explicit SmartScanView(AppEnvironment &environment, QWidget *parent = nullptr);

private:
    // The last-run line, made once for each run rather than at every progress report.
    void showRun();
    void refresh();

    AppEnvironment &m_environment;
    QString m_lastRunText;
    ScanProgressBar *m_bar = nullptr;
    QLabel *m_lastRun = nullptr;
    QLabel *m_saveFailure = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace SorrelApp
