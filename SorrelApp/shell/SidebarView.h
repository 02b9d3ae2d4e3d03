#pragma once

#include "SorrelApp/screens/kit/SidebarItem.h"
#include "design-system/Appearance.h"

#include <QColor>

#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace SorrelApp {

// The product name in the sidebar header may shrink to this fraction of its size before it is
// cut short; it never wraps.
inline constexpr double minimumProductNameScale = 0.85;

// The scale of the product name whose natural width is `naturalWidth` in `availableWidth`: 1
// when it fits, else the fraction that makes it fit, but never below minimumProductNameScale.
double productNameScale(double naturalWidth, double availableWidth);

// The handle of the sidebar's scroll bar: every scroll bar's handle colour, which stands out at
// least 3:1 from the sidebar's background (every scroll bar's track) in either appearance.
QColor sidebarScrollHandleColor(SorrelDesignSystem::Appearance appearance);

// The sidebar of the main window: the brand header over the list of every destination, the
// items of titled sections under their header and those of the untitled sections bare. Headers
// can be neither selected nor focused. The selection starts at the dashboard and is changed by
// the user's clicks; nothing is persisted. When the rows do not all fit, a slim scroll bar
// beside them reaches the rest. GUI thread.
class SidebarView final : public QWidget
{
    Q_OBJECT

public:
    // The role under which each row keeps its item's case name; headers have none.
    static constexpr int itemRole = Qt::UserRole + 1;

    explicit SidebarView(QWidget *parent = nullptr);

    SidebarItem selection() const { return m_selection; }

    // Selects `item` as a click on its row would. Only the screenshot tour calls this.
    void select(SidebarItem item);

    QListWidget *list() const { return m_list; }
    QLabel *productLabel() const { return m_productLabel; }

signals:
    void selectionChanged(SidebarItem item);

protected:
    bool event(QEvent *event) override;

private:
    void applyColors();
    QListWidgetItem *rowOf(SidebarItem item) const;

    SidebarItem m_selection = SidebarItem::dashboard;
    QWidget *m_header = nullptr;
    QLabel *m_productLabel = nullptr;
    QListWidget *m_list = nullptr;
};

} // namespace SorrelApp
