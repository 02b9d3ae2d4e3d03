/*
 * Lists the installed applications and moves a chosen one into quarantine. The free functions turn
 * application records into texts and rows; the view reads the inventory from AppEnvironment and
 * passes it through them. A row's button leads through confirmUninstall to a dialog, and accepting
 * that to uninstallPending, with m_pendingUninstall carrying the application between the two. A
 * refusal comes back through a callback and ends in showFailure. The widgets must exist before the
 * first rebuildRows and refresh.
 */
#include "SorrelApp/screens/AppUninstallerView.h"

#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/InstalledApp.h"
#include "core/QuarantineResult.h"
#include "design-system/SRColor.h"

#include <algorithm>

#include <QByteArray>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::InstalledApp;

namespace {

// The detail line's parts stand 8 px apart, as wide as three spaces of the caption font.
const QString detailSeparator = QStringLiteral("   ");

} // namespace

namespace AppUninstaller {

std::vector<InstalledApp> sortedApps(const std::vector<InstalledApp> &apps)
{
    std::vector<InstalledApp> sorted = apps;
    // Sorts a copy, so the inventory keeps its own order. Sizes 5, missing, 9, 0 come out as 9, 5,
    // missing, 0: the missing one counts as 0 and the stable sort leaves it ahead of the real 0.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const InstalledApp &a, const InstalledApp &b) {
                         return a.sizeBytes.value_or(0) > b.sizeBytes.value_or(0);
                     });
    return sorted;
}

QString countLine(std::int64_t count)
{
    return count == 0 ? QString() : countText(count) + QStringLiteral(" apps");
}

std::optional<Badge> badge(const InstalledApp &app)
{
    // An unset flag does not equal false, so an application whose signature state is unknown gets
    // no warning for it. Testing this first means that one failing both checks shows only
    // UNSIGNED.
    if (app.isSigned == false)
        return Badge{QStringLiteral("UNSIGNED"), &SR::SRColor::danger};
    if (app.isNotarized == false)
        return Badge{QStringLiteral("NOT NOTARIZED"), &SR::SRColor::warning};
    return std::nullopt;
}

QStringList detailParts(const InstalledApp &app)
{
    QStringList parts;
    if (app.version)
        parts.push_back(QStringLiteral("v") + QString::fromStdString(*app.version));
    if (app.developerName)
        parts.push_back(QString::fromStdString(*app.developerName));
    if (app.lastOpenedAt)
        parts.push_back(QStringLiteral("opened ") + dateText(*app.lastOpenedAt));
    return parts;
}

QString sizeText(const InstalledApp &app)
{
    return byteText(app.sizeBytes.value_or(0));
}

// The path /A gives the key 2f41. confirmUninstall finds the application again by recomputing this
// key, so both sides must use this function.
QString rowKey(const InstalledApp &app)
{
    // The path's bytes in hexadecimal: a path need not be valid UTF-8, and two paths must never
    // share a key.
    return QString::fromLatin1(QByteArray::fromStdString(app.appPath.native()).toHex());
}

std::vector<ActionRow> rows(const std::vector<InstalledApp> &apps)
{
    std::vector<ActionRow> result;
    result.reserve(apps.size());
    for (const InstalledApp &app : sortedApps(apps)) {
        // The path field carries the bundle identifier here, while the real path goes into the key
        // alone.
        ActionRow row{.key = rowKey(app),
                      .title = QString::fromStdString(app.displayName),
                      .path = QString::fromStdString(app.bundleID),
                      .detail = detailParts(app).join(detailSeparator),
                      .trailing = sizeText(app),
                      .actions = {{QString::fromLatin1(uninstallAction),
                                   QStringLiteral("Uninstall"), &SR::SRColor::danger, true}}};
        if (const auto warning = badge(app)) {
            row.badge = warning->text;
            row.badgeTint = warning->tint;
        }
        result.push_back(std::move(row));
    }
    return result;
}

QString confirmationTitle(const std::optional<InstalledApp> &pending)
{
    return QStringLiteral("Uninstall ") +
           (pending ? QString::fromStdString(pending->displayName) : QString()) +
           QStringLiteral("?");
}

QString confirmationMessage()
{
    return QStringLiteral(
        "Moves the app to Quarantine — it's not permanently deleted, and can be restored from "
        "the Quarantine screen. Leftover support files aren't removed here; use App Leftovers "
        "separately.");
}

std::optional<QString> failureReason(const SorrelCore::QuarantineResult &result)
{
    // Calling front() on an empty vector is undefined, so the success case has to leave first.
    // With several refusals only the first reason is reported.
    if (result.failed.empty())
        return std::nullopt;
    return QString::fromStdString(result.failed.front().reason);
}

} // namespace AppUninstaller

AppUninstallerView::AppUninstallerView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment),
      m_pendingUninstall(std::make_unique<std::optional<InstalledApp>>())
{
    setWindowTitle(QStringLiteral("Uninstaller"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Uninstaller"), this);
    m_header->setCaption(QStringLiteral("/Applications and ~/Applications."));
    m_header->captionLabel()->setWordWrap(true);
    m_scanButton = m_header->addButton(QStringLiteral("scanButton"), scanButtonText(false, false));
    connect(m_scanButton, &QPushButton::clicked, this,
            [this] { m_environment.loadInstalledApps(); });

    m_model = new ActionListModel(this);
    m_list = new ActionListView(m_model, this);
    m_list->setObjectName(QStringLiteral("appList"));
    connect(m_model, &ActionListModel::actionTriggered, this,
            [this](const QString &key, const QString &) { confirmUninstall(key); });

    m_stack = new ResultsStack(m_list, this);

    layOutScreen(this, {m_header}, m_stack);

    m_environment.appInventory().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    // Shows what the environment already holds. rebuildRows writes to m_model and refresh to
    // m_header, m_scanButton and m_stack, so all four must exist by now.
    rebuildRows();
    refresh();

    // The first load belongs to the screen: it is stopped when the screen goes. A list loaded
    // earlier, here or by another feature, is shown again without a new scan.
    if (m_environment.installedApps().empty())
        m_environment.loadInstalledApps({}, m_startup.get_token());
}

AppUninstallerView::~AppUninstallerView()
{
    // Destroying a std::stop_source requests nothing by itself, hence the explicit call. Scans
    // started from the button do not carry this token and are not stopped by it.
    m_startup.request_stop();
}

const std::optional<InstalledApp> &AppUninstallerView::pendingUninstall() const
{
    return *m_pendingUninstall;
}

void AppUninstallerView::rebuildRows()
{
    m_model->setRows(AppUninstaller::rows(m_environment.installedApps()));
}

void AppUninstallerView::refresh()
{
    const auto &apps = m_environment.installedApps();
    const bool isLoading = m_environment.isLoadingInstalledApps();

    m_header->setCountLine(AppUninstaller::countLine(static_cast<std::int64_t>(apps.size())));
    m_scanButton->setText(scanButtonText(isLoading, !apps.empty()));
    m_scanButton->setEnabled(!isLoading);

    m_stack->show(!apps.empty(), isLoading,
                  operationBusyLook(m_environment.installedAppsProgress(),
                                    m_environment.installedAppsStartedAt(),
                                    QStringLiteral("Scanning…")),
                  {.symbol = "trash.slash", .text = QStringLiteral("Not scanned yet")});
}

void AppUninstallerView::confirmUninstall(const QString &key)
{
    // A second dialog would overwrite m_pendingUninstall while the first still names another
    // application, and accepting the first would then uninstall the wrong one. The QPointer turns
    // null once the message box is destroyed, which lifts the block.
    if (m_confirmation)
        return;
    const auto &apps = m_environment.installedApps();
    const auto found = std::find_if(apps.begin(), apps.end(), [&](const InstalledApp &app) {
        return AppUninstaller::rowKey(app) == key;
    });
    // The inventory may have changed since the row was drawn; a key that no longer matches is
    // ignored.
    if (found == apps.end())
        return;
    *m_pendingUninstall = *found;
    // The title reads the pending application, so it is stored before this call. It is a copy, so
    // a reload of the inventory under the open dialog does not affect it. Accepting runs
    // uninstallPending; the other callback only clears it.
    m_confirmation = openConfirmation(
        this, AppUninstaller::confirmationTitle(*m_pendingUninstall),
        AppUninstaller::confirmationMessage(), QStringLiteral("Uninstall"),
        ConfirmationRole::destructive, [this] { uninstallPending(); },
        [this] { m_pendingUninstall->reset(); });
    m_confirmation->setObjectName(QStringLiteral("uninstallConfirmation"));
}

void AppUninstallerView::uninstallPending()
{
    if (!*m_pendingUninstall)
        return;
    // Taken out before the reset below, which destroys the stored value.
    InstalledApp app = **m_pendingUninstall;
    m_pendingUninstall->reset();
    // The uninstall belongs to the state object and runs to its end; only its outcome needs
    // the screen.
    QPointer<AppUninstallerView> self(this);
    // The callback can outlive the view, so it holds a QPointer and drops the outcome when the
    // view is gone. A success shows no message.
    m_environment.uninstallApp(std::move(app), [self](SorrelCore::QuarantineResult result) {
        if (!self)
            return;
        if (const auto reason = AppUninstaller::failureReason(result))
            self->showFailure(*reason);
    });
}

void AppUninstallerView::showFailure(const QString &reason)
{
    // One alert at a time: a later failure replaces the reason of the open one.
    m_lastFailureReason = reason;
    if (m_alert) {
        m_alert->setInformativeText(reason);
        return;
    }
    // The callback clears the reason, so lastFailureReason() does not go on reporting a failure
    // after the alert is done.
    m_alert = openFailureAlert(this, QStringLiteral("Uninstall failed"), reason,
                               [this] { m_lastFailureReason.reset(); });
    m_alert->setObjectName(QStringLiteral("uninstallFailureAlert"));
}

} // namespace SorrelApp
