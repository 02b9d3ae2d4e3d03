#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

class QMessageBox;
class QPushButton;

namespace SorrelApp {

class ActionListModel;
class ActionListView;
struct ActionRow;
class AppEnvironment;
class ResultsStack;
class PlatformServices;
class ScreenHeader;

// What the lower part of the archive screen shows: the list when either list has rows, else
// the progress bar while a search runs, else the empty text.
enum class SmartArchiveContent { list, busy, empty };

// The derived values of the Smart Archive screen. Pure functions, any thread.
namespace SmartArchive {

// The ids of the rows' buttons.
inline constexpr const char *archiveAction = "archive";
inline constexpr const char *revealAction = "reveal";
inline constexpr const char *restoreAction = "restore";
// The age limit of a search, in days.
inline constexpr int candidateAgeDays = 90;

SmartArchiveContent content(bool hasCandidates, bool hasEntries, bool isFinding);
// "Scanning…" while a search runs, else "Scan".
QString scanButtonText(bool isFinding);
// "Archive <name>?"
QString confirmationTitle(const SorrelCore::ArchiveCandidate &candidate);
// "Last modified <date>" and "Archived <date and time>".
QString candidateDetail(const SorrelCore::ArchiveCandidate &candidate);
QString entryDetail(const SorrelCore::ArchiveEntry &entry);
// Whether an entry can be restored: its original place is an absolute path. The place comes
// from an index file on disk, so a relative one is never acted on.
bool canRestore(const SorrelCore::ArchiveEntry &entry);
// The section "Candidates" with its rows when there are candidates, then the section
// "Archived" with its rows when there are entries. "Archive" is disabled while an archive
// runs; "Restore" while that entry's restore runs or when it cannot be restored.
std::vector<ActionRow> rows(const std::vector<SorrelCore::ArchiveCandidate> &candidates,
                            const std::vector<SorrelCore::ArchiveEntry> &entries, bool isArchiving,
                            const std::set<SorrelCore::Uuid> &restoring);

} // namespace SmartArchive

// Old files and folders of the user's Downloads, Documents and Desktop: a search for them, the
// archive of one after a confirmation bound to that candidate, and the archives made so far
// with "Reveal" (the zip file, in the file manager) and "Restore". The archived entries are
// loaded once after the screen is built. GUI thread.
class SmartArchiveView final : public QWidget
{
    Q_OBJECT

public:
    SmartArchiveView(AppEnvironment &environment, PlatformServices &platform,
                     QWidget *parent = nullptr);
    ~SmartArchiveView() override;

    SmartArchiveContent shownContent() const { return m_content; }
    // The candidate whose confirmation is open, or nullopt.
    std::optional<SorrelCore::Uuid> pendingCandidate() const;

private:
    void refresh();
    void onAction(const QString &key, const QString &actionID);
    void confirmArchive(const SorrelCore::ArchiveCandidate &candidate);
    void archivePending();
    void restore(const SorrelCore::ArchiveEntry &entry);

    AppEnvironment &m_environment;
    PlatformServices &m_platform;
    struct State;
    std::unique_ptr<State> m_state;
    SmartArchiveContent m_content = SmartArchiveContent::empty;

    ScreenHeader *m_header = nullptr;
    QPushButton *m_scanButton = nullptr;
    ResultsStack *m_stack = nullptr;
    ActionListModel *m_model = nullptr;
    ActionListView *m_list = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace SorrelApp
