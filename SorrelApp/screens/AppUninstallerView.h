#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QMessageBox;
class QPushButton;

namespace SorrelDesignSystem {
struct DynamicColor;
} // namespace SorrelDesignSystem

namespace SorrelApp {

class ActionListModel;
class ActionListView;
class AppEnvironment;
class ResultsStack;
class ScreenHeader;
struct ActionRow;

// The derived values of the uninstaller screen. Pure functions, any thread.
namespace AppUninstaller {

// The id of a row's button.
inline constexpr const char *uninstallAction = "uninstall";

// The applications largest first, a missing size counting as 0; equal sizes keep their order.
std::vector<SorrelCore::InstalledApp> sortedApps(const std::vector<SorrelCore::InstalledApp> &apps);
// The application count followed by "apps" for every count ("1 apps"); empty (no line)
// without applications.
QString countLine(std::int64_t count);

// A warning beside an application's name.
struct Badge
{
    QString text;
    const SorrelDesignSystem::DynamicColor *tint = nullptr;
};
// "UNSIGNED" (danger) when known to be unsigned, else "NOT NOTARIZED" (warning) when known not
// to be notarized, else none.
std::optional<Badge> badge(const SorrelCore::InstalledApp &app);
// "v<version>", the developer and "opened <date>", each only when known, in this order.
QStringList detailParts(const SorrelCore::InstalledApp &app);
// The application's size; a missing size shows as zero bytes.
QString sizeText(const SorrelCore::InstalledApp &app);

// The key of an application's row: its bundle path, so that two copies with one bundle
// identifier are two rows.
QString rowKey(const SorrelCore::InstalledApp &app);
// One row per application, in the sorted order.
std::vector<ActionRow> rows(const std::vector<SorrelCore::InstalledApp> &apps);

// "Uninstall <name>?", the name empty when no application is pending; and the message.
QString confirmationTitle(const std::optional<SorrelCore::InstalledApp> &pending);
QString confirmationMessage();
// The reason of the first refused item, or none when the bundle moved.
std::optional<QString> failureReason(const SorrelCore::QuarantineResult &result);

} // namespace AppUninstaller

// The installed applications, largest first, each with "Uninstall", which after a confirmation
// moves the application's bundle into the quarantine; a refused uninstall is reported in an
// alert and leaves the application listed. The inventory is loaded when the screen is built
// and nothing is listed yet; that load is stopped when the screen goes. GUI thread.
class AppUninstallerView final : public QWidget
{
    Q_OBJECT

public:
    explicit AppUninstallerView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~AppUninstallerView() override;

    // The application whose confirmation is open, or nullopt.
    const std::optional<SorrelCore::InstalledApp> &pendingUninstall() const;
    // The reason shown by the open failure alert, or nullopt.
    const std::optional<QString> &lastFailureReason() const { return m_lastFailureReason; }

private:
    void refresh();
    void rebuildRows();
    void confirmUninstall(const QString &key);
    void uninstallPending();
    void showFailure(const QString &reason);

    AppEnvironment &m_environment;
    std::unique_ptr<std::optional<SorrelCore::InstalledApp>> m_pendingUninstall;
    std::optional<QString> m_lastFailureReason;
    std::stop_source m_startup;

    ScreenHeader *m_header = nullptr;
    QPushButton *m_scanButton = nullptr;
    ResultsStack *m_stack = nullptr;
    ActionListModel *m_model = nullptr;
    ActionListView *m_list = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
};

} // namespace SorrelApp
