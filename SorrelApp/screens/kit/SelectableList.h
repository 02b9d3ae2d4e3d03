#pragma once

#include <functional>
#include <set>

#include <QSet>
#include <QString>
#include <QWidget>

namespace SorrelCore {
class Uuid;
} // namespace SorrelCore

namespace SorrelApp {

class CheckableListModel;
class CheckableListView;
class SelectionFooter;

// The text key of a row for an item id (its canonical text).
QString rowKey(const SorrelCore::Uuid &id);

// The row keys of `ids`.
QSet<QString> rowKeys(const std::set<SorrelCore::Uuid> &ids);

// Lays `page` out as a column without margins: `list` taking the height, a divider, `footer`.
void layOutOverFooter(QWidget *page, QWidget *list, QWidget *footer);

// Adds the item id `key` to `ids` when `checked`, else removes it; a key that is no item id
// changes nothing.
void applyTick(std::set<SorrelCore::Uuid> &ids, const QString &key, bool checked);

// The lower part of a screen that lists items to tick: the checkable list over a divider and
// the selection footer. `ticked` reports each tick the user changes, as the item id (rows
// whose keys are not item ids are never ticked). GUI thread.
class SelectableList final : public QWidget
{
    Q_OBJECT

public:
    explicit SelectableList(QWidget *parent = nullptr);

    CheckableListModel *model() const { return m_model; }
    CheckableListView *view() const { return m_view; }
    SelectionFooter *footer() const { return m_footer; }

    // Keeps `ids` (which must outlive the list) in step with each tick the user changes and
    // then calls `changed`; `quarantineRequested` runs when the footer's button is pressed.
    void bind(std::set<SorrelCore::Uuid> &ids, std::function<void()> changed,
              std::function<void()> quarantineRequested);

    // Shows `ids` as the ticked rows; nothing happens when they already are.
    void showTicked(const std::set<SorrelCore::Uuid> &ids);

signals:
    // The user ticked (`checked`) or unticked the row of the item `id` (its text).
    void ticked(const QString &id, bool checked);

private:
    CheckableListModel *m_model = nullptr;
    CheckableListView *m_view = nullptr;
    SelectionFooter *m_footer = nullptr;
};

} // namespace SorrelApp
