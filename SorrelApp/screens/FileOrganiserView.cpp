/*
 * Previews how loose files in the Downloads folder would be sorted into subfolders, carries out
 * the plan after a confirmation, and can take the last run back. The functions in the
 * FileOrganiser namespace turn plans, results and flags into texts, rows and button states; the
 * widget feeds them from AppEnvironment, which holds the plan and does the work. A new plan goes
 * through rebuildRows into the list. Organise and undo both deliver their outcome to takeResult,
 * which stores it and reports failures. refresh derives the rest of the screen from the
 * environment and the stored result, so it has to run after either changes.
 */
#include "SorrelApp/screens/FileOrganiserView.h"

#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/LabelledPicker.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/OrganisationPlan.h"
#include "core/OrganisationResult.h"
#include "core/OrganisationRuleKind.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"
#include "platform/Paths.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::OrganisationMove;
using SorrelCore::OrganisationPlan;
using SorrelCore::OrganisationResult;
using SorrelCore::OrganisationRuleKind;

namespace FileOrganiser {

// An existing plan wins over a running one: with both flags true the answer is plan, so the list
// stays on screen while the next preview is worked out. The busy page appears only when there is
// no plan to show.
FileOrganiserContent content(bool hasPlan, bool isPlanning)
{
    if (hasPlan)
        return FileOrganiserContent::plan;
    return isPlanning ? FileOrganiserContent::busy : FileOrganiserContent::empty;
}

QString caption(OrganisationRuleKind rule, const QString &folderName)
{
    // Each case names the folder, so the text depends on the location as well as the rule. A value
    // outside the listed ones gives an empty caption.
    switch (rule) {
    case OrganisationRuleKind::byFileType:
        return QStringLiteral("Sorts loose top-level files in ") + folderName +
               QStringLiteral(" into type-named subfolders (Images, Documents, Videos, Audio, "
                              "Archives, Other). Existing subfolders are left alone.");
    case OrganisationRuleKind::byDate:
        return QStringLiteral("Sorts loose top-level files in ") + folderName +
               QStringLiteral(" into year-named subfolders, based on when each file was last "
                              "modified.");
    case OrganisationRuleKind::byScreenshotDocumentArchive:
        return QStringLiteral("Pulls screenshots, documents, and archives out of ") + folderName +
               QStringLiteral(" into their own subfolders. Everything else (ordinary photos, "
                              "videos, etc.) is left where it is.");
    }
    return {};
}

QString ruleTitle(OrganisationRuleKind rule)
{
    switch (rule) {
    case OrganisationRuleKind::byFileType:
        return QStringLiteral("By File Type");
    case OrganisationRuleKind::byDate:
        return QStringLiteral("By Date");
    case OrganisationRuleKind::byScreenshotDocumentArchive:
        return QStringLiteral("Screenshots/Docs/Archives");
    }
    return {};
}

QString footerText(std::int64_t moves)
{
    return countText(moves) + QStringLiteral(" file") + pluralS(moves) +
           QStringLiteral(" to organise");
}

QString organiseTitle(std::int64_t moves)
{
    return QStringLiteral("Move ") + countText(moves) + QStringLiteral(" file") + pluralS(moves) +
           QStringLiteral(" into subfolders?");
}

QString undoTitle(std::int64_t moved)
{
    return QStringLiteral("Move ") + countText(moved) + QStringLiteral(" item") + pluralS(moved) +
           QStringLiteral(" back?");
}

QString planButtonText(bool isPlanning)
{
    return isPlanning ? QStringLiteral("Planning…") : QStringLiteral("Preview Plan");
}

QString organiseButtonText(bool isOrganising)
{
    return isOrganising ? QStringLiteral("Organising…") : QStringLiteral("Organise");
}

// Zero moves covers two cases, no plan at all and a plan with nothing to move, because refresh
// passes 0 for both.
bool organiseEnabled(std::int64_t moves, bool isOrganising)
{
    return moves > 0 && !isOrganising;
}

// A run in which every move failed leaves the moved list empty; there is nothing to take back
// then, and the button stays hidden.
bool undoVisible(const std::optional<OrganisationResult> &lastResult)
{
    return lastResult && !lastResult->moved.empty();
}

// One line per failed move, file name first, as in "a.pdf: Permission denied". The lines are
// joined without a trailing newline, and an empty list gives an empty string.
QString failureLines(const std::vector<SorrelCore::OrganisationFailure> &failures)
{
    QStringList lines;
    for (const auto &failure : failures)
        lines << QString::fromStdString(failure.move.sourcePath.filename().string()) +
                     QStringLiteral(": ") + QString::fromStdString(failure.reason);
    return lines.join(QLatin1Char('\n'));
}

// Only the last folder of the destination is shown: "Downloads/Images/a.png" has the parent
// "Downloads/Images", whose last part gives "Images/".
QString destinationFolderText(const OrganisationMove &move)
{
    return QString::fromStdString(move.destinationPath.parent_path().filename().string()) +
           QStringLiteral("/");
}

std::vector<ActionRow> rows(const OrganisationPlan &plan)
{
    std::vector<ActionRow> result;
    result.reserve(plan.moves.size());
    // Rows keep the order of the plan's moves and are keyed by the move's id, so two files with
    // the same name still have rows of their own.
    for (const OrganisationMove &move : plan.moves)
        result.push_back({.key = QString::fromStdString(move.id.toText()),
                          .title = QString::fromStdString(move.sourcePath.filename().string()),
                          .detail = QString::fromStdString(move.reason),
                          .trailing = QStringLiteral("→ ") + destinationFolderText(move),
                          .trailingTint = &SR::SRColor::info,
                          .trailingMono = true});
    return result;
}

} // namespace FileOrganiser

struct FileOrganiserView::State
{
    // The outcome of the latest run, an undo included. It is empty before the first run, after a
    // run that delivered no result, and once the failure alert's callback has cleared it. "Undo
    // Last" depends on it alone.
    std::optional<OrganisationResult> lastResult;
};

FileOrganiserView::FileOrganiserView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment),
      m_location(SorrelPlatform::homeDirectory() / "Downloads"), m_state(std::make_unique<State>())
{
    setWindowTitle(QStringLiteral("File Organiser"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("File Organiser"), this);
    m_rule = new QComboBox(m_header);
    m_rule->setObjectName(QStringLiteral("rulePicker"));
    m_rule->setFixedWidth(220);
    // Choosing another rule changes only the caption, and the list below stays where it is.
    QStringList captions;
    const QString folderName = QString::fromStdString(m_location.filename().string());
    // The entries go in exactly in the order of allOrganisationRuleKinds, because ruleKind uses
    // the combo box index to look up that same array. Sorting the entries or putting an extra one
    // in front would make the box show one rule and plan another.
    for (OrganisationRuleKind rule : SorrelCore::allOrganisationRuleKinds) {
        m_rule->addItem(FileOrganiser::ruleTitle(rule));
        captions << FileOrganiser::caption(rule, folderName);
    }
    m_header->keepCaptionRoomFor(captions);
    m_header->addWidget(labelledPicker(QStringLiteral("Rule"), m_rule, m_header));
    // Connected after the entries are in. The first entry added to an empty combo box becomes the
    // current one and emits this signal, and refresh would then run before the buttons, footer and
    // stack it uses exist.
    connect(m_rule, &QComboBox::currentIndexChanged, this, &FileOrganiserView::refresh);
    m_undoButton = m_header->addButton(QStringLiteral("undoButton"), QStringLiteral("Undo Last"),
                                       SR::SRColor::info);
    connect(m_undoButton, &QPushButton::clicked, this, &FileOrganiserView::confirmUndo);
    m_planButton =
        m_header->addButton(QStringLiteral("planButton"), QStringLiteral("Preview Plan"));
    // The rule is read at the moment of the click. Picking another rule leaves the plan on screen
    // alone until a new preview is asked for.
    connect(m_planButton, &QPushButton::clicked, this,
            [this] { m_environment.planOrganisation(m_location, ruleKind()); });

    // List, divider and footer share one page, which the stack below receives as its results, so
    // the Organise button comes and goes with the list it acts on.
    auto *planPage = new QWidget(this);
    m_model = new ActionListModel(this);
    m_list = new ActionListView(m_model, planPage);
    m_list->setObjectName(QStringLiteral("moveList"));
    auto *footer = new QWidget(planPage);
    footer->setObjectName(QStringLiteral("footer"));
    colors->setBackground(footer, SR::SRColor::surface);
    m_footerText = new QLabel(footer);
    m_footerText->setObjectName(QStringLiteral("footerText"));
    m_footerText->setFont(SR::SRTypography::caption());
    colors->set(m_footerText, QPalette::WindowText, SR::SRColor::textSecondary);
    m_organiseButton = new QPushButton(QStringLiteral("Organise"), footer);
    m_organiseButton->setObjectName(QStringLiteral("organiseButton"));
    colors->set(m_organiseButton, QPalette::ButtonText, SR::SRColor::accent);
    connect(m_organiseButton, &QPushButton::clicked, this, &FileOrganiserView::confirmOrganise);
    auto *footerRow = new QHBoxLayout(footer);
    const int pad = static_cast<int>(SR::SRSpacing::md);
    footerRow->setContentsMargins(pad, pad, pad, pad);
    footerRow->addWidget(m_footerText, 1);
    footerRow->addWidget(m_organiseButton);
    auto *planColumn = new QVBoxLayout(planPage);
    planColumn->setContentsMargins(0, 0, 0, 0);
    planColumn->setSpacing(0);
    // The stretch factor gives the list all spare height, while the divider and the footer keep
    // their own.
    planColumn->addWidget(m_list, 1);
    planColumn->addWidget(makeDivider(planPage));
    planColumn->addWidget(footer);

    m_stack = new ResultsStack(planPage, this);

    layOutScreen(this, {m_header}, m_stack);

    // The first callback refills the list and the second updates everything around it. This comes
    // after all widgets are built, as both use them unchecked.
    m_environment.organisationPlanning().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    // Organising has signals of its own and needs only refresh here, for the button states; its
    // result arrives separately through takeResult.
    connect(&m_environment.organising(), &LongOperationSignals::changed, this,
            &FileOrganiserView::refresh);
    // Shows whatever plan the environment already holds when the screen opens.
    rebuildRows();
    refresh();
}

// Defaulted here rather than in the header, because State is a complete type only in this file.
FileOrganiserView::~FileOrganiserView() = default;

OrganisationRuleKind FileOrganiserView::ruleKind() const
{
    // QComboBox reports -1 when nothing is current. Raising that to 0 picks the first rule; cast
    // as it is, -1 would become a huge index.
    const int index = std::max(m_rule->currentIndex(), 0);
    return SorrelCore::allOrganisationRuleKinds[static_cast<std::size_t>(index)];
}

const std::optional<OrganisationResult> &FileOrganiserView::lastResult() const
{
    return m_state->lastResult;
}

void FileOrganiserView::rebuildRows()
{
    const auto &plan = m_environment.organisationPlan();
    // Without a plan the model gets an empty list, so no rows of an earlier plan are left behind.
    m_model->setRows(plan ? FileOrganiser::rows(*plan) : std::vector<ActionRow>{});
}

void FileOrganiserView::refresh()
{
    const auto &plan = m_environment.organisationPlan();
    const bool planning = m_environment.isPlanningOrganisation();
    const bool organising = m_environment.isOrganising();
    const auto moves = plan ? static_cast<std::int64_t>(plan->moves.size()) : 0;

    m_header->setCaption(
        FileOrganiser::caption(ruleKind(), QString::fromStdString(m_location.filename().string())));
    // With nothing to undo the button is hidden, but during a run it is only disabled, so it does
    // not vanish and come back in the header.
    m_undoButton->setVisible(FileOrganiser::undoVisible(m_state->lastResult));
    m_undoButton->setEnabled(!organising);
    m_planButton->setText(FileOrganiser::planButtonText(planning));
    m_planButton->setEnabled(!planning);
    m_footerText->setText(FileOrganiser::footerText(moves));
    m_organiseButton->setText(FileOrganiser::organiseButtonText(organising));
    m_organiseButton->setEnabled(FileOrganiser::organiseEnabled(moves, organising));

    m_content = FileOrganiser::content(plan.has_value(), planning);
    m_stack->show(plan.has_value(), planning,
                  operationBusyLook(m_environment.organisationPlanProgress(),
                                    m_environment.organisationPlanStartedAt(),
                                    QStringLiteral("Planning…")),
                  {.symbol = "folder.badge.gearshape",
                   .text = QStringLiteral("Preview a plan to see what would move")});
    // The organise confirmation belongs to the plan on screen.
    if (!plan && m_confirmation &&
        m_confirmation->objectName() == QLatin1String("organiseConfirmation"))
        m_confirmation->reject();
}

void FileOrganiserView::confirmOrganise()
{
    const auto &plan = m_environment.organisationPlan();
    // m_confirmation is shared with the undo dialog, so one of the two is open at a time and a
    // second request is dropped. The plan is tested because it is dereferenced for the title.
    if (!plan || m_confirmation || m_environment.isOrganising())
        return;
    QPointer<FileOrganiserView> self(this);
    m_confirmation = openConfirmation(
        this, FileOrganiser::organiseTitle(static_cast<std::int64_t>(plan->moves.size())),
        QString(), QStringLiteral("Organise"), ConfirmationRole::accept, [this, self] {
            // No plan is passed along: the environment applies the one it holds, which is why
            // refresh rejects this dialog when the plan goes. The run may finish after the screen
            // is destroyed, so its callback goes through the QPointer.
            m_environment.applyOrganisationPlan([self](std::optional<OrganisationResult> result) {
                if (self)
                    self->takeResult(std::move(result));
            });
        });
    // refresh looks for this very name to decide which dialog to reject. The undo dialog has
    // another name and stays open when the plan goes.
    m_confirmation->setObjectName(QStringLiteral("organiseConfirmation"));
}

void FileOrganiserView::confirmUndo()
{
    // undoVisible also guards the dereference below, as it is false for an empty optional.
    if (!FileOrganiser::undoVisible(m_state->lastResult) || m_confirmation ||
        m_environment.isOrganising())
        return;
    // The run to take back is the one shown when the dialog opens.
    const OrganisationResult captured = *m_state->lastResult;
    QPointer<FileOrganiserView> self(this);
    m_confirmation = openConfirmation(
        this, FileOrganiser::undoTitle(static_cast<std::int64_t>(captured.moved.size())), QString(),
        QStringLiteral("Undo"), ConfirmationRole::accept, [this, self, captured] {
            // The lambda works on its own copy of the result, since the stored one can be replaced
            // or cleared while the dialog is open.
            m_environment.undoOrganisation(captured,
                                           [self](std::optional<OrganisationResult> result) {
                                               if (self)
                                                   self->takeResult(std::move(result));
                                           });
        });
    m_confirmation->setObjectName(QStringLiteral("undoConfirmation"));
}

void FileOrganiserView::takeResult(std::optional<OrganisationResult> result)
{
    // Stored before refresh, which reads it to show or hide "Undo Last". An empty result
    // overwrites the old one too, so the run before it can no longer be undone from this screen.
    m_state->lastResult = std::move(result);
    refresh();
    if (!m_state->lastResult || m_state->lastResult->failed.empty())
        return;
    const QString lines = FileOrganiser::failureLines(m_state->lastResult->failed);
    // An alert that is still open gets the new lines instead of a second alert on top. Its
    // callback reads m_state when it runs, so it then clears this newer result.
    if (m_alert) {
        m_alert->setInformativeText(lines);
        return;
    }
    m_alert =
        openFailureAlert(this, QStringLiteral("Some items couldn't be organised"), lines, [this] {
            // The run can no longer be taken back from here.
            m_state->lastResult.reset();
            refresh();
        });
    m_alert->setObjectName(QStringLiteral("organiseFailureAlert"));
}

} // namespace SorrelApp
