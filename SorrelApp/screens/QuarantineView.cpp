/*
 * Lists the quarantined items and passes restore and delete requests on to AppEnvironment, which
 * holds the items. The functions in QuarantineScreen derive texts, rows and the kind of content
 * from plain values; refresh() feeds them the environment's current state and hands the results to
 * header, model and stack. A button press reaches onAction(), which restores at once or opens the
 * confirmation that leads to deletePending(). Both requests mark the item busy, refresh, and take
 * the mark away again in their callback.
 */
#include "SorrelApp/screens/QuarantineView.h"

#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/ByteTotal.h"
#include "core/QuarantineItem.h"
#include "core/Uuid.h"
#include "design-system/SRColor.h"

#include <algorithm>

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::QuarantineItem;
using SorrelCore::Uuid;

namespace QuarantineScreen {

QString countLine(const std::vector<QuarantineItem> &items)
{
    if (items.empty())
        return {};
    return countText(static_cast<std::int64_t>(items.size())) + QStringLiteral(" items — ") +
           byteText(SorrelCore::totalBytes(items));
}

QString dateLine(const QuarantineItem &item)
{
    return QStringLiteral("Quarantined ") + dateTimeText(item.quarantinedAt) +
           QStringLiteral(" · retained until ") + dateText(item.retentionExpiresAt);
}

// "/home/docs/plan.txt" gives "plan.txt". A path that ends in a separator has an empty last
// component, so its name is empty.
QString itemName(const QuarantineItem &item)
{
    return QString::fromStdString(item.originalPath.filename().string());
}

QString restoreFailureText(const QuarantineItem &item, const std::string &error)
{
    return itemName(item) + QStringLiteral(" couldn't be restored: ") +
           QString::fromStdString(error);
}

QString deleteFailureText(const QuarantineItem &item, const std::string &error)
{
    return itemName(item) + QStringLiteral(" couldn't be deleted: ") +
           QString::fromStdString(error);
}

// The id's text is the row key, and onAction() compares against the same conversion, so the two
// must change together. With items A and B and only B in `busy`, A's buttons are enabled and B's
// disabled; with `readOnly` set, all four are disabled.
std::vector<ActionRow> rows(const std::vector<QuarantineItem> &items, const std::set<Uuid> &busy,
                            bool readOnly)
{
    std::vector<ActionRow> result;
    result.reserve(items.size());
    for (const QuarantineItem &item : items) {
        const bool idle = !readOnly && !busy.contains(item.id);
        result.push_back(
            {.key = QString::fromStdString(item.id.toText()),
             .title = itemName(item),
             .path = QString::fromStdString(item.originalPath.string()),
             .detail = dateLine(item),
             .trailing = byteText(item.sizeBytes),
             .actions = {{QString::fromLatin1(restoreAction), QStringLiteral("Restore"),
                          &SR::SRColor::neutralAccent, idle},
                         {QString::fromLatin1(deleteAction), QStringLiteral("Delete"),
                          &SR::SRColor::danger, idle, Qt::Key_Delete}}});
    }
    return result;
}

// The order of the tests decides. An unanswered read wins over items and failure alike. Items win
// over a failure: two items plus a failure give `items`, and readOnlyLine() then carries the
// failure text. Only an answered read with neither gives `empty`.
Content content(const std::vector<QuarantineItem> &items,
                const std::optional<std::string> &readFailure, bool read)
{
    if (!read)
        return Content::reading;
    if (!items.empty())
        return Content::items;
    return readFailure ? Content::readFailure : Content::empty;
}

QString readOnlyLine(const std::vector<QuarantineItem> &items,
                     const std::optional<std::string> &readFailure)
{
    // Without items the failure text fills the lower part of the screen instead, so it is not
    // repeated in the header.
    if (!readFailure || items.empty())
        return {};
    return QString::fromStdString(*readFailure) +
           QStringLiteral(" The items below are listed from the quarantine folder itself; they can "
                          "be restored or deleted once the records can be read again.");
}

} // namespace QuarantineScreen

struct QuarantineView::State
{
    // Set when the confirmation opens and cleared through one of the dialog's two callbacks. It is
    // a copy, so it does not depend on the environment's list staying unchanged while the dialog
    // is open.
    std::optional<QuarantineItem> pendingDeletion;
    // The items whose restore or deletion runs; their buttons are disabled meanwhile.
    std::set<Uuid> busy;
};

QuarantineView::QuarantineView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_state(std::make_unique<State>())
{
    setWindowTitle(QStringLiteral("Quarantine"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Quarantine"), this);
    m_header->setCaption(
        QStringLiteral("Items moved here are held safely, not deleted — restore them anytime, "
                       "or delete permanently when you're sure."));

    m_model = new ActionListModel(this);
    m_list = new ActionListView(m_model, this);
    m_list->setObjectName(QStringLiteral("quarantineList"));
    connect(m_model, &ActionListModel::actionTriggered, this, &QuarantineView::onAction);

    m_stack = new ResultsStack(m_list, this);

    layOutScreen(this, {m_header}, m_stack);

    connect(&m_environment, &AppEnvironment::quarantineItemsChanged, this,
            &QuarantineView::refresh);
    // Shows what the environment already holds before the event loop gets to the reload queued
    // below. The timer has this view as its context, so destroying the view first drops the
    // reload.
    refresh();
    // The start-up load: once after construction, not on every show.
    QTimer::singleShot(0, this, [this] { m_environment.reloadQuarantineItems(); });
}

// Defaulted here because destroying the unique_ptr needs the complete State, which the header only
// declares.
QuarantineView::~QuarantineView() = default;

const std::optional<QuarantineItem> &QuarantineView::pendingDeletion() const
{
    return m_state->pendingDeletion;
}

// Derives the whole screen anew instead of tracking what changed, so each change to `busy` must be
// followed by a call.
void QuarantineView::refresh()
{
    const std::vector<QuarantineItem> &items = m_environment.quarantineItems();
    const std::optional<std::string> &readFailure = m_environment.quarantineReadFailure();
    m_header->setCountLine(QuarantineScreen::countLine(items));
    m_header->setWarningLine(QuarantineScreen::readOnlyLine(items, readFailure));
    m_model->setRows(QuarantineScreen::rows(items, m_state->busy, readFailure.has_value()));
    switch (QuarantineScreen::content(items, readFailure, m_environment.quarantineItemsRead())) {
    case QuarantineScreen::Content::reading:
        m_stack->showBusy({.status = QString::fromUtf8(QuarantineScreen::readingText)});
        break;
    case QuarantineScreen::Content::items:
        m_stack->showResults();
        break;
    case QuarantineScreen::Content::empty:
        m_stack->showEmpty({.symbol = "lock.shield",
                            .tint = &SR::SRColor::info,
                            .text = QStringLiteral("Quarantine is empty")});
        break;
    // content() gives this case only with a failure present, so `readFailure` has a value to
    // dereference.
    case QuarantineScreen::Content::readFailure:
        m_stack->showEmpty({.symbol = "exclamationmark.triangle.fill",
                            .tint = &SR::SRColor::warning,
                            .text = QString::fromStdString(*readFailure),
                            .textTint = &SR::SRColor::warning});
        break;
    }
}

// The key comes from a row built earlier, so the item is looked up in the current list and the
// conditions that disable the buttons are tested again. A key whose item has left the list is
// ignored.
void QuarantineView::onAction(const QString &key, const QString &actionID)
{
    const std::vector<QuarantineItem> &items = m_environment.quarantineItems();
    const auto found = std::find_if(items.begin(), items.end(), [&](const QuarantineItem &item) {
        return QString::fromStdString(item.id.toText()) == key;
    });
    // Items listed while the records cannot be read are only to be looked at.
    if (found == items.end() || m_state->busy.contains(found->id) ||
        m_environment.quarantineReadFailure())
        return;
    if (actionID == QLatin1String(QuarantineScreen::restoreAction))
        restore(*found);
    else if (actionID == QLatin1String(QuarantineScreen::deleteAction))
        confirmDeletion(*found);
}

// The item is marked before the request starts, so its row is already disabled while the request
// runs. The callback keeps its own copy of the item, since the environment's list may have changed
// by the time it is called.
void QuarantineView::restore(const QuarantineItem &item)
{
    m_state->busy.insert(item.id);
    refresh();
    QPointer<QuarantineView> self(this);
    m_environment.restoreQuarantineItem(item, [self, item](std::optional<std::string> error) {
        // The QPointer is null once the view is destroyed, so a late answer ends here.
        if (!self)
            return;
        // Done on success and failure alike, and before refresh(), which would otherwise build the
        // row with disabled buttons again.
        self->m_state->busy.erase(item.id);
        self->refresh();
        if (error)
            self->showFailure(QStringLiteral("Restore failed"),
                              QuarantineScreen::restoreFailureText(item, *error));
    });
}

void QuarantineView::confirmDeletion(const QuarantineItem &item)
{
    // While a confirmation box exists, further delete requests are ignored, so the pending item
    // cannot change under the open question. The QPointer becomes null when the box is destroyed.
    if (m_confirmation)
        return;
    m_state->pendingDeletion = item;
    m_confirmation = openConfirmation(
        this, QStringLiteral("Permanently delete this item?"),
        QStringLiteral("This cannot be undone — the quarantined copy will be erased, not just "
                       "removed from this list."),
        QStringLiteral("Delete Permanently"), ConfirmationRole::destructive,
        [this] { deletePending(); }, [this] { m_state->pendingDeletion.reset(); });
    m_confirmation->setObjectName(QStringLiteral("deleteConfirmation"));
}

void QuarantineView::deletePending()
{
    if (!m_state->pendingDeletion)
        return;
    // Copied before the reset, which destroys the stored item; the request and its callback still
    // need it.
    const QuarantineItem item = *m_state->pendingDeletion;
    m_state->pendingDeletion.reset();
    m_state->busy.insert(item.id);
    refresh();
    QPointer<QuarantineView> self(this);
    m_environment.deleteQuarantineItemPermanently(
        item, [self, item](std::optional<std::string> error) {
            if (!self)
                return;
            self->m_state->busy.erase(item.id);
            self->refresh();
            if (error)
                self->showFailure(QStringLiteral("Delete failed"),
                                  QuarantineScreen::deleteFailureText(item, *error));
        });
}

// The message is set first and reset by the callback given to openFailureAlert(). If a delete
// failure arrives while a restore alert is open, title and text change in the same box, and the
// callback given at its opening still does the reset.
void QuarantineView::showFailure(const QString &title, const QString &message)
{
    // One alert at a time: a later failure replaces the message of the open one.
    m_errorMessage = message;
    if (m_alert) {
        m_alert->setText(title);
        m_alert->setInformativeText(message);
        return;
    }
    m_alert = openFailureAlert(this, title, message, [this] { m_errorMessage.reset(); });
    m_alert->setObjectName(QStringLiteral("failureAlert"));
}

} // namespace SorrelApp
