#pragma once

#include <cstdint>

#include <QWidget>

class QLabel;
class QPushButton;

namespace SorrelApp {

// The bar under a list of ticked items, on the surface colour: "<n> selected — <bytes>" and
// the quarantine button ("quarantineButton"), which emits quarantineRequested. GUI thread.
class SelectionFooter final : public QWidget
{
    Q_OBJECT

public:
    explicit SelectionFooter(QWidget *parent = nullptr);

    // Shows the selection and sets the button's label and enabled state.
    void show(std::int64_t selectedCount, std::int64_t selectedBytes, bool isQuarantining);
    // The same for items without a size: "<n> selected".
    void showCount(std::int64_t selectedCount, bool isQuarantining);

    QLabel *summary() const { return m_summary; }
    QPushButton *button() const { return m_button; }

signals:
    void quarantineRequested();

private:
    void showSummary(const QString &summary, std::int64_t selectedCount, bool isQuarantining);

    QLabel *m_summary = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace SorrelApp
