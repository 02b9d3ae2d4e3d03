#include "SorrelApp/shell/CompositionRoot.h"

#include <filesystem>
#include <system_error>

#include "SorrelApp/cleanup/DefaultSafetyEngine.h"
#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "SorrelApp/state/ReportFile.h"
#include "apps/DefaultAppInventoryEngine.h"
#include "apps/DefaultAppLeftoverEngine.h"
#include "organisation/DefaultArchiveEngine.h"
#include "organisation/DefaultFileOrganiserEngine.h"
#include "organisation/DefaultStorageMapEngine.h"
#include "platform/PrivateFile.h"
#include "reports/DefaultReportGenerator.h"
#include "security/DefaultMalwareScanner.h"
#include "security/DefaultPermissionAuditor.h"
#include "security/DefaultSecurityAuditor.h"
#include "security/DefaultStartupItemEngine.h"

#include <nlohmann/json.hpp>

namespace SorrelApp {

std::unique_ptr<AppEnvironment> makeAppEnvironment()
{
    using SorrelSecurity::DefaultSecurityAuditor;
    using SorrelSecurity::DefaultStartupItemEngine;

    // Folders that an earlier run made with the default bits show the user's files to others;
    // each is made private where it is made, and tightened here at start. A failure shows
    // again, with its reason, when the folder is next used.
    for (const std::filesystem::path &folder :
         {SorrelOrganisation::DefaultArchiveEngine::defaultArchiveDirectory(),
          reportsDirectory()}) {
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
            SorrelPlatform::createPrivateFolder(folder);
    }

    auto malwareScanner = std::make_shared<SorrelSecurity::DefaultMalwareScanner>();
    // The system's own tools and malware-definition bundle: on macOS the standard ones, here
    // their stand-ins and no bundle, so that these checks raise nothing on a system without them.
    auto securityAuditor = std::make_shared<DefaultSecurityAuditor>(
        std::nullopt, DefaultSecurityAuditor::systemCommandRunner(),
        DefaultSecurityAuditor::systemSoftwareUpdateRunner(),
        DefaultSecurityAuditor::systemXProtectBundlePath());
    auto permissionAuditor = std::make_shared<SorrelSecurity::DefaultPermissionAuditor>(
        std::nullopt, "/Library/Application Support/com.apple.TCC/TCC.db");
    auto appInventoryEngine =
        std::make_shared<SorrelApps::DefaultAppInventoryEngine>(std::nullopt, true);
    auto appLeftoverEngine = std::make_shared<SorrelApps::DefaultAppLeftoverEngine>();
    auto startupItemEngine = std::make_shared<DefaultStartupItemEngine>(
        std::nullopt, "/Library/LaunchAgents", "/Library/LaunchDaemons",
        DefaultStartupItemEngine::launchctlLoadedLabels, DefaultStartupItemEngine::runLaunchctl);
    auto archiveEngine = std::make_shared<SorrelOrganisation::DefaultArchiveEngine>();

    auto environment = std::make_unique<AppEnvironment>(AppEnvironment::Dependencies{
        .safetyEngine = std::make_shared<DefaultSafetyEngine>(),
        .malwareScanner = std::move(malwareScanner),
        .securityAuditor = std::move(securityAuditor),
        .permissionAuditor = std::move(permissionAuditor),
        .reportGenerator = std::make_shared<SorrelReports::DefaultReportGenerator>(),
        .appInventoryEngine = std::move(appInventoryEngine),
        .appLeftoverEngine = std::move(appLeftoverEngine),
        .startupItemEngine = std::move(startupItemEngine),
        .fileOrganiserEngine = std::make_shared<SorrelOrganisation::DefaultFileOrganiserEngine>(),
        .archiveEngine = archiveEngine,
        .storageMapEngine = std::make_shared<SorrelOrganisation::DefaultStorageMapEngine>(),
    });
    // What an archive ended in the middle left in the archive folder goes before any archive
    // runs, each removal written to the audit log.
    for (const std::filesystem::path &removed : archiveEngine->removeUnfinishedArchives()) {
        try {
            environment->auditLogStore()->append(
                {.id = SorrelCore::Uuid::generate(),
                 .occurredAt = SorrelCore::now(),
                 .eventType = "archiveRecovery",
                 .subjectID = std::nullopt,
                 .detail = FileSystemQuarantineEngine::auditDetail(
                     nlohmann::json{{"removedPath", removed.native()}})});
        } catch (...) {
            // The log is a record; the removal itself is done.
        }
    }
    return environment;
}

} // namespace SorrelApp
