/*
 * Links a set of item ids to a list of tickable rows, with each id's text as the row key between
 * them. A tick leaves the model as checkedChanged, is passed on as ticked and, once bind has been
 * called, edits the caller's set. In the other direction showTicked pushes a whole set into the
 * model.
 */
#include "SorrelApp/screens/kit/SelectableList.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "core/Uuid.h"

#include <QVBoxLayout>

namespace SorrelApp {

QString rowKey(const SorrelCore::Uuid &id)
{
    return QString::fromStdString(id.toText());
}

QSet<QString> rowKeys(const std::set<SorrelCore::Uuid> &ids)
{
    QSet<QString> keys;
    keys.reserve(static_cast<qsizetype>(ids.size()));
    for (const SorrelCore::Uuid &id : ids)
        keys.insert(rowKey(id));
    return keys;
}

void layOutOverFooter(QWidget *page, QWidget *list, QWidget *footer)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(list, 1);
    column->addWidget(makeDivider(page));
    column->addWidget(footer);
}

void applyTick(std::set<SorrelCore::Uuid> &ids, const QString &key, bool checked)
{
    const auto id = SorrelCore::Uuid::fromText(key.toStdString());
    if (!id)
        return;
    // Repeating a tick changes nothing: insert skips an id already held and erase ignores an
    // absent one.
    if (checked)
        ids.insert(*id);
    else
        ids.erase(*id);
}

SelectableList::SelectableList(QWidget *parent) : QWidget(parent)
{
    m_model = new CheckableListModel(this);
    m_view = new CheckableListView(m_model, this);
    m_footer = new SelectionFooter(this);
    connect(m_model, &CheckableListModel::checkedChanged, this, &SelectableList::ticked);
    layOutOverFooter(this, m_view, m_footer);
}

void SelectableList::bind(std::set<SorrelCore::Uuid> &ids, std::function<void()> changed,
                          std::function<void()> quarantineRequested)
{
    // `ids` is captured by reference and edited before `changed` runs, so the callback reads the
    // new ticks. A second bind would add connections, not replace these.
    connect(this, &SelectableList::ticked, this,
            [&ids, changed = std::move(changed)](const QString &key, bool checked) {
                applyTick(ids, key, checked);
                changed();
            });
    connect(m_footer, &SelectionFooter::quarantineRequested, this, std::move(quarantineRequested));
}

void SelectableList::showTicked(const std::set<SorrelCore::Uuid> &ids)
{
    QSet<QString> keys = rowKeys(ids);
    // With a and b ticked and `ids` holding b and c, the model gets b and c in one call.
    if (keys != m_model->checked())
        m_model->setChecked(std::move(keys));
}

} // namespace SorrelApp
