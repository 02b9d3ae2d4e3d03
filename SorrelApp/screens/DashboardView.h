#pragma once

#include "SorrelApp/state/StorageOverview.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace SorrelCore {
struct ScanRun;
} // namespace SorrelCore

namespace SorrelApp {

class AppEnvironment;

// The derived values of the dashboard. Pure functions, any thread.
namespace Dashboard {

// What a card shows under its heading.
enum class CardContent { storage, smartScan, junk, trash, invitation };

struct Card
{
    std::string_view title;
    std::string_view systemImage;
    CardContent content;
};

// The twelve cards in grid order.
const std::array<Card, 12> &cards();

// The columns of the adaptive grid in a viewport `width` pixels wide: as many columns of at
// least 260 px with 16 px between them as fit inside 24 px of padding on each side; at least
// one.
int columnCount(int width);

// The storage card's two lines: the used size, and "used of <total> — <available> available".
// nullopt without a reading ("Storage information unavailable").
struct StorageTexts
{
    QString used;
    QString detail;
    friend bool operator==(const StorageTexts &, const StorageTexts &) = default;
};
std::optional<StorageTexts> storageTexts(const std::optional<StorageOverview> &storage);

// A card's main line: a figure (title font, primary colour) or a sentence (body font, secondary
// colour).
struct CardLine
{
    QString text;
    bool figure = false;
    friend bool operator==(const CardLine &, const CardLine &) = default;
};

// The Smart Scan card's line: "<total> reclaimable" for the last Smart Scan, where the total
// counts once the bytes that several categories list (SorrelCore::distinctTotal); the
// invitation when that run finished no category; "Not run yet" before one.
CardLine smartScanLine(const SorrelCore::ScanRun *latest);
// "Run Smart Scan", or "Scanning…" while any scan runs.
QString smartScanButtonText(bool isScanning);

// A category card's lines from the last Smart Scan: nullopt (the invitation) before one, and
// when that run did not finish the category (cancelled before it, or while it ran); else the
// sum of the category's items and "<count> items", or "Nothing found" (empty detail) without
// items.
struct CategoryTexts
{
    QString headline;
    QString detail;
    friend bool operator==(const CategoryTexts &, const CategoryTexts &) = default;
};
std::optional<CategoryTexts> categoryTexts(const SorrelCore::ScanRun *latest,
                                           std::string_view categoryID);

} // namespace Dashboard

// The start screen: twelve summary cards in a grid whose column count follows the width:
// the home volume's usage, the last Smart Scan with the button that starts one, the junk and
// trash totals of that scan, and eight cards that invite a scan. The volume is read once,
// when the screen is made. GUI thread.
class DashboardView final : public QWidget
{
    Q_OBJECT

public:
    using StorageReader = std::function<std::optional<StorageOverview>()>;

    explicit DashboardView(AppEnvironment &environment,
                           StorageReader readStorage = &StorageOverview::current,
                           QWidget *parent = nullptr);

    int shownColumnCount() const { return m_columns; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The lines that the last Smart Scan decides: summed once for each run, not at every
    // progress report of a scan.
    void showRun();
    // The button and the save failure, which follow the scan in progress.
    void showScanning();
    void placeCards();

    AppEnvironment &m_environment;
    std::optional<StorageOverview> m_storage;
    QScrollArea *m_scroll = nullptr;
    QGridLayout *m_grid = nullptr;
    std::vector<QWidget *> m_cards;
    int m_columns = 0;
    QLabel *m_scanTotal = nullptr;
    QLabel *m_scanSaveFailure = nullptr;
    QPushButton *m_scanButton = nullptr;
    QLabel *m_junkHeadline = nullptr;
    QLabel *m_junkDetail = nullptr;
    QLabel *m_trashHeadline = nullptr;
    QLabel *m_trashDetail = nullptr;
};

} // namespace SorrelApp
