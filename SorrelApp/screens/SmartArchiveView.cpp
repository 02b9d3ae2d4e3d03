/*
 * Lists old files that could be zipped beside the archives already made, and turns clicks on the
 * row buttons into archive, reveal and restore requests. The SmartArchive functions derive row
 * texts and enabled flags from plain values, while the view itself remembers the candidate
 * awaiting an answer and the entries being restored. The change signals connected in the
 * constructor lead to refresh(), which rebuilds the rows from the environment's current lists. A
 * click comes back as a row key and an action id, so onAction() looks the record up again before
 * acting. Archiving takes two steps: confirmArchive() stores an id, and archivePending() resolves
 * it once the user accepts.
 */
#include "SorrelApp/screens/SmartArchiveView.h"

#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/ArchiveCandidate.h"
#include "core/ArchiveEntry.h"
#include "core/Uuid.h"
#include "design-system/SRColor.h"

#include <algorithm>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::ArchiveCandidate;
using SorrelCore::ArchiveEntry;
using SorrelCore::Uuid;

namespace {

// The text form of an id serves as the row key, so a click can be matched to its record without
// holding a pointer into a list that may be replaced.
QString keyOf(const Uuid &id)
{
    return QString::fromStdString(id.toText());
}

// The prefix holds a colon, which the text of a UUID does not, so a heading's key cannot match a
// candidate or an entry.
QString sectionKey(const char *name)
{
    return QStringLiteral("section:") + QString::fromLatin1(name);
}

// Linear search that compares the text of each id with the key. The result points into the given
// vector and is valid only while that vector is unchanged; an unknown key gives nullptr.
template <typename Value>
const Value *findByKey(const std::vector<Value> &values, const QString &key)
{
    const auto found = std::find_if(values.begin(), values.end(),
                                    [&](const Value &value) { return keyOf(value.id) == key; });
    return found == values.end() ? nullptr : &*found;
}

} // namespace

namespace SmartArchive {

// Rows win over a running search, so a new search leaves archived entries on show instead of
// replacing them with the progress bar.
SmartArchiveContent content(bool hasCandidates, bool hasEntries, bool isFinding)
{
    if (hasCandidates || hasEntries)
        return SmartArchiveContent::list;
    return isFinding ? SmartArchiveContent::busy : SmartArchiveContent::empty;
}

// The namespace must be spelled out in the call: this one-argument function hides the two-argument
// one of the enclosing namespace.
QString scanButtonText(bool isFinding)
{
    // Each search finds a new list, so the button never reads "Rescan".
    return SorrelApp::scanButtonText(isFinding, false);
}

QString confirmationTitle(const ArchiveCandidate &candidate)
{
    return QStringLiteral("Archive ") + QString::fromStdString(candidate.displayName) +
           QStringLiteral("?");
}

QString candidateDetail(const ArchiveCandidate &candidate)
{
    return QStringLiteral("Last modified ") + dateText(candidate.lastModifiedAt);
}

QString entryDetail(const ArchiveEntry &entry)
{
    return QStringLiteral("Archived ") + dateTimeText(entry.archivedAt);
}

// "/home/user/Old" passes; "Old" and an empty path do not. Both rows() and restore() ask here, so
// the button and the action follow the same rule.
bool canRestore(const ArchiveEntry &entry)
{
    return entry.originalPath.is_absolute();
}

// Two candidates and one entry give five rows: a heading, two candidates, a heading, one entry. An
// empty list adds no heading. One running archive disables "Archive" on all candidates, whereas a
// running restore disables "Restore" on its own entry alone.
std::vector<ActionRow> rows(const std::vector<ArchiveCandidate> &candidates,
                            const std::vector<ArchiveEntry> &entries, bool isArchiving,
                            const std::set<Uuid> &restoring)
{
    std::vector<ActionRow> result;
    if (!candidates.empty()) {
        result.push_back({.key = sectionKey("candidates"),
                          .title = QStringLiteral("Candidates"),
                          .isSection = true});
        for (const ArchiveCandidate &candidate : candidates)
            result.push_back(
                {.key = keyOf(candidate.id),
                 .title = QString::fromStdString(candidate.displayName),
                 .detail = candidateDetail(candidate),
                 .trailing = byteText(candidate.sizeBytes),
                 .actions = {{QString::fromLatin1(archiveAction), QStringLiteral("Archive"),
                              &SR::SRColor::accent, !isArchiving}}});
    }
    if (!entries.empty()) {
        result.push_back({.key = sectionKey("archived"),
                          .title = QStringLiteral("Archived"),
                          .isSection = true});
        for (const ArchiveEntry &entry : entries)
            result.push_back(
                {.key = keyOf(entry.id),
                 .title = QString::fromStdString(entry.originalPath.filename().string()),
                 .detail = entryDetail(entry),
                 .trailing = byteText(entry.sizeBytes),
                 .actions = {{QString::fromLatin1(revealAction), QStringLiteral("Reveal"),
                              &SR::SRColor::info, true},
                             {QString::fromLatin1(restoreAction), QStringLiteral("Restore"),
                              &SR::SRColor::accent,
                              canRestore(entry) && !restoring.contains(entry.id)}}});
    }
    return result;
}

} // namespace SmartArchive

// Defined here because std::optional and std::set members of Uuid need the complete type, which
// this source file includes.
struct SmartArchiveView::State
{
    // An id rather than a pointer, since the candidate list can change while the question is open.
    // Empty when nothing waits for an answer.
    std::optional<Uuid> pendingCandidate;
    // The entries whose restore runs; their "Restore" is disabled meanwhile.
    std::set<Uuid> restoring;
};

SmartArchiveView::SmartArchiveView(AppEnvironment &environment, PlatformServices &platform,
                                   QWidget *parent)
    : QWidget(parent), m_environment(environment), m_platform(platform),
      m_state(std::make_unique<State>())
{
    setWindowTitle(QStringLiteral("Smart Archive"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Smart Archive"), this);
    m_header->setCaption(
        QStringLiteral("Old project folders and files (90+ days untouched) in Downloads, "
                       "Documents, and Desktop — zip them up and free the space, restorable "
                       "anytime."));
    m_scanButton = m_header->addButton(QStringLiteral("scanButton"), scanButtonText(false, false));
    connect(m_scanButton, &QPushButton::clicked, this,
            [this] { m_environment.findArchiveCandidates(SmartArchive::candidateAgeDays); });

    m_model = new ActionListModel(this);
    m_list = new ActionListView(m_model, this);
    m_list->setObjectName(QStringLiteral("archiveList"));
    connect(m_model, &ActionListModel::actionTriggered, this, &SmartArchiveView::onAction);

    m_stack = new ResultsStack(m_list, this);

    layOutScreen(this, {m_header}, m_stack);

    connect(&m_environment, &AppEnvironment::archiveEntriesChanged, this,
            &SmartArchiveView::refresh);
    connect(&m_environment.archiveCandidateSearch(), &LongOperationSignals::changed, this,
            &SmartArchiveView::refresh);
    connect(&m_environment.archiving(), &LongOperationSignals::changed, this,
            &SmartArchiveView::refresh);
    // Sets the texts, rows and content from what the environment holds now, without waiting for a
    // first signal.
    refresh();
    // The start-up load: once after construction, not on every show.
    QTimer::singleShot(0, this, [this] { m_environment.loadArchiveEntries(); });
}

// Must stay in this file: destroying the unique_ptr needs the complete State, which the header
// only declares.
SmartArchiveView::~SmartArchiveView() = default;

std::optional<Uuid> SmartArchiveView::pendingCandidate() const
{
    return m_state->pendingCandidate;
}

// Reads everything afresh from the environment and from m_state, so it can be called after any
// change and in any order of signals.
void SmartArchiveView::refresh()
{
    const auto &candidates = m_environment.archiveCandidates();
    const auto &entries = m_environment.archiveEntries();
    const bool finding = m_environment.isFindingArchiveCandidates();

    m_scanButton->setText(SmartArchive::scanButtonText(finding));
    m_scanButton->setEnabled(!finding);
    m_model->setRows(
        SmartArchive::rows(candidates, entries, m_environment.isArchiving(), m_state->restoring));

    m_content = SmartArchive::content(!candidates.empty(), !entries.empty(), finding);
    m_stack->show(!candidates.empty() || !entries.empty(), finding,
                  operationBusyLook(m_environment.archiveCandidatesProgress(),
                                    m_environment.archiveCandidatesStartedAt(),
                                    QStringLiteral("Scanning…")),
                  {.symbol = "archivebox",
                   .text = QStringLiteral("No archive candidates found yet — run a scan")});

    // The confirmation belongs to its candidate: when a new list lacks it, it goes unanswered.
    if (m_state->pendingCandidate && !findByKey(candidates, keyOf(*m_state->pendingCandidate))) {
        // Cleared before the dialog is rejected, so the view no longer names a pending candidate
        // by the time the dialog's own callback runs.
        m_state->pendingCandidate.reset();
        if (m_confirmation)
            m_confirmation->reject();
    }
}

// The lists may have changed since the row was drawn. A key that no longer matches a record is
// ignored, as is the key of a heading.
void SmartArchiveView::onAction(const QString &key, const QString &actionID)
{
    if (actionID == QLatin1String(SmartArchive::archiveAction)) {
        if (const ArchiveCandidate *candidate = findByKey(m_environment.archiveCandidates(), key))
            confirmArchive(*candidate);
        // Returns even when no candidate matched, so an "archive" click is never looked up among
        // the entries.
        return;
    }
    const ArchiveEntry *entry = findByKey(m_environment.archiveEntries(), key);
    if (!entry)
        return;
    if (actionID == QLatin1String(SmartArchive::revealAction))
        revealOrExplain(this, m_platform, entry->archivePath);
    else if (actionID == QLatin1String(SmartArchive::restoreAction))
        restore(*entry);
}

// One question at a time, and none while an archive runs. Accepting leads to archivePending();
// declining just clears the stored id.
void SmartArchiveView::confirmArchive(const ArchiveCandidate &candidate)
{
    if (m_confirmation || m_environment.isArchiving())
        return;
    m_state->pendingCandidate = candidate.id;
    m_confirmation = openConfirmation(
        this, SmartArchive::confirmationTitle(candidate),
        QStringLiteral(
            "Compresses to a zip, then moves the original to Quarantine (restorable from there "
            "too)."),
        QStringLiteral("Archive"), ConfirmationRole::accept, [this] { archivePending(); },
        [this] { m_state->pendingCandidate.reset(); });
    m_confirmation->setObjectName(QStringLiteral("archiveConfirmation"));
}

// The candidate is looked up by id at the moment of acceptance, so the record passed on is the
// current one. If it has left the list, nothing is archived.
void SmartArchiveView::archivePending()
{
    if (!m_state->pendingCandidate)
        return;
    const ArchiveCandidate *candidate =
        findByKey(m_environment.archiveCandidates(), keyOf(*m_state->pendingCandidate));
    // Cleared before the archive starts, so a refresh() caused by the start finds no open question
    // to withdraw.
    m_state->pendingCandidate.reset();
    if (candidate)
        m_environment.archiveCandidate(*candidate);
}

// Repeats the checks behind the button's enabled flag, because this method acts on the entry
// itself. A second request for an entry already being restored is dropped.
void SmartArchiveView::restore(const ArchiveEntry &entry)
{
    if (!SmartArchive::canRestore(entry) || m_state->restoring.contains(entry.id))
        return;
    // The id goes in before refresh(), which passes this set to rows(); the other way round
    // "Restore" would stay enabled.
    m_state->restoring.insert(entry.id);
    refresh();
    // The reply may come after the view is destroyed; the QPointer is then null and the callback
    // returns. The id is captured by value because the entry may be gone from the list by that
    // time.
    QPointer<SmartArchiveView> self(this);
    // A failed restore is not shown: the entry stays listed as it was.
    m_environment.restoreArchiveEntry(entry, [self, id = entry.id](std::optional<std::string>) {
        if (!self)
            return;
        // Erased whether or not the restore succeeded, so an entry that is still listed gets its
        // button back.
        self->m_state->restoring.erase(id);
        self->refresh();
    });
}

} // namespace SorrelApp
