#pragma once

#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "core/Progress.h"
#include "core/Timestamp.h"
#include "design-system/SRColor.h"

#include <initializer_list>
#include <optional>
#include <string>

#include <QStackedWidget>
#include <QString>

namespace SorrelApp {

// What the lower part of a screen shows for the operation that fills it.
enum class OperationContent { results, busy, empty };

// The results whenever there are any, also while the operation runs again; else the progress
// bar while it runs; else the empty block. Pure.
OperationContent operationContent(bool hasResults, bool isBusy);

// The progress bar while the operation runs.
struct BusyLook
{
    std::optional<double> fraction{};
    std::optional<SorrelCore::Timestamp> startedAt{};
    QString status{};
    EmptyOrBusyBlock::BusyPlacement placement = EmptyOrBusyBlock::BusyPlacement::centred;
};

// The bar of an operation with an OperationProgress: its fraction and its status text
// (operationFraction, and operationStatusText with `busyWord`). Pure.
BusyLook operationBusyLook(const std::optional<SorrelCore::OperationProgress> &progress,
                           std::optional<SorrelCore::Timestamp> startedAt, const QString &busyWord);

// The symbol and text shown without results and without work.
struct EmptyLook
{
    std::string symbol{};
    const SorrelDesignSystem::DynamicColor *tint = &SorrelDesignSystem::SRColor::info;
    QString text{};
    const SorrelDesignSystem::DynamicColor *textTint = &SorrelDesignSystem::SRColor::textSecondary;
};

// The lower part of a screen that shows one operation's results: the empty-or-busy block
// (page 0) or the results page (page 1), as operationContent chooses. GUI thread.
class ResultsStack final : public QStackedWidget
{
    Q_OBJECT

public:
    // Takes `results` as its results page.
    explicit ResultsStack(QWidget *results, QWidget *parent = nullptr);

    EmptyOrBusyBlock *emptyBlock() const { return m_empty; }
    QWidget *results() const { return m_results; }

    // Shows what operationContent chooses, with `busy` or `empty` where they apply, and
    // returns it.
    OperationContent show(bool hasResults, bool isBusy, const BusyLook &busy,
                          const EmptyLook &empty);

    // One page, for screens that choose it themselves. Leaving the results page while the focus
    // is in it gives the focus to the nearest control before the stack (moveFocusOutOf).
    void showResults();
    void showBusy(const BusyLook &busy);
    void showEmpty(const EmptyLook &empty);
    // The empty-or-busy block as it was last set (a screen that sets it up once).
    void showEmptyBlock();

private:
    EmptyOrBusyBlock *m_empty = nullptr;
    QWidget *m_results = nullptr;
};

// Lays `screen` out as a column without margins: `above` (the header, perhaps a banner) at their
// own heights, then `body` taking the rest.
void layOutScreen(QWidget *screen, std::initializer_list<QWidget *> above, QWidget *body);

} // namespace SorrelApp
