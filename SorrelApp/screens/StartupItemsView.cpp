/*
 * Lists the programs that start at login or boot, and lets the user switch the manageable ones on
 * and off. The StartupItems functions derive order, texts and switch states; the view adds the set
 * of items whose change is still running. rebuildRows() makes the rows and refresh() sets the
 * header and picks the content, both reading the environment's current list. A click on a switch
 * enters setItemEnabled(), which locks that item, asks the environment for the change, and unlocks
 * it when the reply arrives.
 */
#include "SorrelApp/screens/StartupItemsView.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/StartupItem.h"
#include "core/StartupItemEngineError.h"
#include "core/StartupItemKind.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::StartupItem;

namespace StartupItems {

// Listed items win over a running load, so a rescan keeps them on show; the busy look appears only
// while the list is empty.
StartupItemsContent content(bool hasItems, bool isLoading)
{
    if (hasItems)
        return StartupItemsContent::items;
    return isLoading ? StartupItemsContent::busy : StartupItemsContent::notScanned;
}

// Sorts a copy, leaving the environment's list as it is. Labels compare byte by byte, so "Zeta"
// comes before "alpha", and equal labels keep the order in which they were listed.
std::vector<StartupItem> sortedItems(const std::vector<StartupItem> &items)
{
    std::vector<StartupItem> sorted = items;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StartupItem &a, const StartupItem &b) { return a.label < b.label; });
    return sorted;
}

// Zero gives an empty text, which covers both a list not yet loaded and a load that found nothing.
QString countLine(std::int64_t count)
{
    return count == 0 ? QString() : countText(count) + QStringLiteral(" items");
}

// Any kind other than launchAgent reads "DAEMON", so a kind added later would need its own case
// here.
QString kindBadge(SorrelCore::StartupItemKind kind)
{
    return kind == SorrelCore::StartupItemKind::launchAgent ? QStringLiteral("AGENT")
                                                            : QStringLiteral("DAEMON");
}

// The optional has three outcomes: nullopt means the state could not be told, which is not the
// same as disabled.
QString stateText(std::optional<bool> isEnabled)
{
    if (!isEnabled)
        return QStringLiteral("Unknown");
    return *isEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled");
}

// The unknown state maps to the partial mark, so the switch claims neither on nor off.
Qt::CheckState switchState(std::optional<bool> isEnabled)
{
    if (!isEnabled)
        return Qt::PartiallyChecked;
    return *isEnabled ? Qt::Checked : Qt::Unchecked;
}

// The missing launchctl gets a sentence of its own; other errors show their own text, read as
// UTF-8. The label goes in front because the alert stands apart from the row it concerns.
QString failureMessage(const std::string &label, const SorrelCore::StartupItemEngineError &error)
{
    const QString reason =
        error.errorCase() == SorrelCore::StartupItemEngineError::Case::launchctlUnavailable
            ? QStringLiteral("Loading and unloading startup items is not available on this system.")
            : QString::fromUtf8(error.what());
    return QString::fromStdString(label) + QStringLiteral(": ") + reason;
}

} // namespace StartupItems

namespace {} // namespace

StartupItemsView::StartupItemsView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment)
{
    setWindowTitle(QStringLiteral("Startup Items"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Startup Items"), this);
    m_header->setCaption(QStringLiteral(
        "LaunchAgents and LaunchDaemons — what runs automatically at login or boot."));
    m_header->captionLabel()->setWordWrap(true);
    m_scanButton = m_header->addButton(QStringLiteral("scanButton"), scanButtonText(false, false));
    connect(m_scanButton, &QPushButton::clicked, this,
            [this] { m_environment.loadStartupItems(); });

    m_list = new RowList(QStringLiteral("itemList"), static_cast<int>(SR::SRSpacing::xs), this);

    m_stack = new ResultsStack(m_list, this);

    layOutScreen(this, {m_header}, m_stack);

    // The first callback replaces the rows and the second updates the header and the content. Both
    // are also run once below, so the view is filled from a list that was loaded before it was
    // built.
    m_environment.startupItemListing().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    rebuildRows();
    refresh();

    // The first load belongs to the screen: it is stopped when the screen goes.
    if (m_environment.startupItems().empty())
        m_environment.loadStartupItems({}, m_startup.get_token());
}

// Stops the load begun in the constructor if it still runs. A load begun with the scan button
// carries no token of this view and goes on.
StartupItemsView::~StartupItemsView()
{
    m_startup.request_stop();
}

QMessageBox *StartupItemsView::failureAlert() const
{
    return m_alert;
}

// Reads the labels back from the widgets, not from the environment. It finds them by the object
// name "itemLabel", which must match the name used in rebuildRows().
QStringList StartupItemsView::shownLabels() const
{
    QStringList labels;
    for (const QLabel *label :
         m_list->rowsWidget()->findChildren<QLabel *>(QStringLiteral("itemLabel")))
        labels.push_back(label->text());
    return labels;
}

// The insertion doubles as the test: it reports false when the id is already in the set, and the
// call ends there. Other items can be switched meanwhile.
void StartupItemsView::setItemEnabled(const StartupItem &item, bool enabled)
{
    // One call per switch at a time: a second flip before the first ends would only fail.
    if (!m_switching.insert(item.id()).second)
        return;
    // Draws the switch again from the stored state and disabled, so the user's flip does not show
    // as done before the change has succeeded.
    rebuildRows();
    // The reply may arrive after the screen is gone; the pointer is then null and the reply is
    // dropped.
    QPointer<StartupItemsView> self(this);
    m_environment.setStartupItemEnabled(
        item, enabled, [self, item](std::optional<SorrelCore::StartupItemEngineError> error) {
            if (!self)
                return;
            // Must come before the rebuild, which disables the switch of each item still in the
            // set.
            self->m_switching.erase(item.id());
            self->rebuildRows();
            // While an alert is held, a further failure opens no second one; its row has already
            // been rebuilt with the switch unlocked.
            if (error && !self->m_alert)
                self->m_alert = openFailureAlert(self, QStringLiteral("Couldn't change this item"),
                                                 StartupItems::failureMessage(item.label, *error));
        });
}

// Starts from an empty list each time, so no row needs updating in place. What a row shows comes
// from its item and from m_switching.
void StartupItemsView::rebuildRows()
{
    m_list->clearRows();
    for (const StartupItem &item : StartupItems::sortedItems(m_environment.startupItems())) {
        const ListRow parts = m_list->newRow({}, true);
        QWidget *row = parts.widget;
        TokenColors *colors = parts.colors;
        QHBoxLayout *titleRow = parts.addTitleLine();
        titleRow->addWidget(colors->label(row, "itemLabel", QString::fromStdString(item.label),
                                          SR::SRTypography::headline(), SR::SRColor::textPrimary));
        titleRow->addWidget(colors->label(row, "kindBadge", StartupItems::kindBadge(item.kind),
                                          SR::SRTypography::caption(), SR::SRColor::info));
        titleRow->addStretch(1);
        // An item without a program path gets no such line, rather than an empty one.
        if (item.programPath) {
            // Eliding in the middle keeps both the start of the path and the file name readable.
            auto *program = new ElidedLabel(Qt::ElideMiddle, 1, row);
            program->setObjectName(QStringLiteral("programPath"));
            program->setFont(SR::SRTypography::mono());
            // Paths are bytes in the file system's encoding, so they go through decodeName() and
            // not through the UTF-8 conversion used for labels.
            program->setFullText(QFile::decodeName(QByteArray::fromStdString(*item.programPath)));
            colors->set(program, QPalette::WindowText, SR::SRColor::textTertiary);
            parts.texts->addWidget(program);
        }
        // Three layouts follow from here. An item the user cannot manage gets this hint and its
        // state in words, with no switch; a manageable item with a known state gets the switch
        // alone; one with an unknown state gets the words and the switch.
        if (!item.isUserManageable)
            parts.texts->addWidget(colors->label(
                row, "adminHint", QStringLiteral("Requires admin — open System Settings to manage"),
                SR::SRTypography::caption(), SR::SRColor::warning));

        // An unknown state is said in words, beside a switch that shows neither on nor off.
        if (!item.isUserManageable || !item.isEnabled)
            parts.controls->addWidget(
                colors->label(row, "stateText", StartupItems::stateText(item.isEnabled),
                              SR::SRTypography::caption(), SR::SRColor::textTertiary),
                0, Qt::AlignTop);
        if (item.isUserManageable) {
            auto *toggle = new QCheckBox(row);
            toggle->setObjectName(QStringLiteral("enabledSwitch"));
            // The box has no text of its own, so a screen reader would otherwise have nothing to
            // tell one switch from another.
            toggle->setAccessibleName(QString::fromStdString(item.label) +
                                      QStringLiteral(" enabled"));
            // Setting the partial state makes a QCheckBox tristate, and its next click moves on to
            // checked, so clicking an unknown switch asks to enable the item.
            toggle->setCheckState(StartupItems::switchState(item.isEnabled));
            // Disabled while a change of this item runs, matching the check at the start of
            // setItemEnabled().
            toggle->setEnabled(!m_switching.contains(item.id()));
            // The switch stores nothing: it shows the item's state until the list reloads.
            connect(toggle, &QCheckBox::clicked, this,
                    [this, item](bool checked) { setItemEnabled(item, checked); });
            parts.controls->addWidget(toggle, 0, Qt::AlignTop);
        }
        m_list->addRow(row);
    }
}

// Touches no rows. The count comes from the environment, so the result does not depend on whether
// rebuildRows() ran first.
void StartupItemsView::refresh()
{
    const bool isLoading = m_environment.isLoadingStartupItems();
    const auto count = static_cast<std::int64_t>(m_environment.startupItems().size());
    m_header->setCountLine(StartupItems::countLine(count));
    // The second argument tells whether items are already listed, which lets the button offer a
    // rescan.
    m_scanButton->setText(scanButtonText(isLoading, count > 0));
    m_scanButton->setEnabled(!isLoading);

    m_content = StartupItems::content(count > 0, isLoading);
    // No default branch, so a compiler can warn when a new content value is left out.
    switch (m_content) {
    case StartupItemsContent::busy:
        m_stack->showBusy(operationBusyLook(m_environment.startupItemsProgress(),
                                            m_environment.startupItemsStartedAt(),
                                            QStringLiteral("Scanning…")));
        break;
    case StartupItemsContent::notScanned:
        m_stack->showEmpty({.symbol = "power",
                            .tint = &SR::SRColor::info,
                            .text = QStringLiteral("Not scanned yet")});
        break;
    case StartupItemsContent::items:
        m_stack->showResults();
        break;
    }
}

} // namespace SorrelApp
