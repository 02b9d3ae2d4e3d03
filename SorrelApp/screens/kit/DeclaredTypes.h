#pragma once

// The engine and store types that screen headers name, declared only. The moc of Qt 6.4 cannot
// read <compare>, which the core's identifiers include, so a header that moc reads includes
// this one instead of the types' own headers; its source file includes those.

namespace SorrelCore {
class DuplicateGroup;
class PhotoSimilarityGroup;
class SafetyEngine;
class StartupItemEngineError;
class Uuid;
enum class AppPermissionType;
enum class MalwareClassification;
enum class OrganisationRuleKind;
enum class PermissionGrantStatus;
enum class PermissionRiskTier;
enum class PhotoMatchType;
enum class ReportFormat;
enum class SecuritySeverity;
enum class StartupItemKind;
struct AppLeftoverGroup;
struct ArchiveCandidate;
struct ArchiveEntry;
struct InstalledApp;
struct MalwareFinding;
struct OperationProgress;
struct OrganisationFailure;
struct OrganisationMove;
struct OrganisationPlan;
struct OrganisationResult;
struct QuarantineItem;
struct QuarantineResult;
struct ScanItem;
struct ScanProgress;
struct ScanRun;
struct SecurityFinding;
struct StartupItem;
struct StorageBreakdownEntry;
} // namespace SorrelCore

namespace SorrelPersistence {
enum class ScheduledTaskFrequency;
enum class ScheduledTaskKind;
struct ScheduledTask;
} // namespace SorrelPersistence
