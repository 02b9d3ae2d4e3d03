/*
 * Builds a scrolling grid of summary cards and keeps the Smart Scan, junk and trash cards in step
 * with the environment. The constructor walks the card table once, makes a widget for each entry
 * and stores pointers to the labels that change later. showRun and showScanning fill those labels,
 * called once directly and after that by the environment's signals. The texts come from functions
 * that take plain values and touch no widget, so wording and arithmetic stay apart from layout.
 * placeCards moves the same card widgets between grid cells when the viewport's width changes the
 * column count.
 */
#include "SorrelApp/screens/DashboardView.h"

#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SurfacePanel.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/ByteTotal.h"
#include "core/DistinctItems.h"
#include "core/ScanRun.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRRadius.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace Dashboard {

namespace {
constexpr int minimumColumnWidth = 260;
constexpr int gridSpacing = static_cast<int>(SR::SRSpacing::md);
constexpr int gridPadding = static_cast<int>(SR::SRSpacing::lg);
} // namespace

// The order here is the grid order, since the constructor and placeCards go by position. Exactly
// one smartScan, one junk and one trash entry must stay: the constructor sets the label pointers
// from them, and showRun and showScanning use those pointers without a null check. Removing an
// entry without lowering the array size would leave an empty-titled card whose content is storage,
// the enum's first value. The titles view string literals, so they stay valid for the whole run.
const std::array<Card, 12> &cards()
{
    static const std::array<Card, 12> table{{
        {"Storage Overview", "internaldrive", CardContent::storage},
        {"Smart Scan", "sparkle.magnifyingglass", CardContent::smartScan},
        {"Junk Found", "trash.circle", CardContent::junk},
        {"Duplicate Files", "doc.on.doc", CardContent::invitation},
        {"Photos Cleanup", "photo.on.rectangle.angled", CardContent::invitation},
        {"App Leftovers", "app.badge.checkmark", CardContent::invitation},
        {"Trash / Bin", "trash", CardContent::trash},
        {"Security Status", "shield.lefthalf.filled", CardContent::invitation},
        {"App Updates", "arrow.triangle.2.circlepath", CardContent::invitation},
        {"Scheduled Tasks", "calendar.badge.clock", CardContent::invitation},
        {"Last Cleanup", "clock.arrow.circlepath", CardContent::invitation},
        {"Health Score", "heart.text.square", CardContent::invitation},
    }};
    return table;
}

// n columns need n * 260 + (n - 1) * 16 pixels, so adding one gap to the inner width turns the
// question into a plain division by 276. A width of 860 leaves 812 inside, and (812 + 16) / 276
// gives 3; a width of 859 gives 2. The lower bound of 1 also covers a viewport narrower than the
// padding, and placeCards relies on it because it divides by the result.
int columnCount(int width)
{
    const int inside = width - 2 * gridPadding;
    return std::max(1, (inside + gridSpacing) / (minimumColumnWidth + gridSpacing));
}

std::optional<StorageTexts> storageTexts(const std::optional<StorageOverview> &storage)
{
    if (!storage)
        return std::nullopt;
    // The used size is derived, not read: a total of 500 bytes with 200 available gives 300 used.
    return StorageTexts{.used = byteText(storage->totalBytes - storage->availableBytes),
                        .detail = QStringLiteral("used of ") + byteText(storage->totalBytes) +
                                  QStringLiteral(" — ") + byteText(storage->availableBytes) +
                                  QStringLiteral(" available")};
}

CardLine smartScanLine(const SorrelCore::ScanRun *latest)
{
    if (!latest)
        return {.text = QStringLiteral("Not run yet"), .figure = false};
    // Tested before the total is formed, so that a run cancelled before it finished a category
    // shows the invitation and not a total that would look like a real result.
    if (!latest->hasCompletedAny())
        return {.text = QString::fromLatin1(scanInvitationText), .figure = false};
    return {.text = byteText(SorrelCore::distinctTotal(latest->items).bytes) +
                    QStringLiteral(" reclaimable"),
            .figure = true};
}

QString smartScanButtonText(bool isScanning)
{
    return isScanning ? QStringLiteral("Scanning…") : QStringLiteral("Run Smart Scan");
}

// Unlike the Smart Scan total, this adds up the category's items without looking for overlap with
// other categories. Bytes that two categories list therefore count in both, and the junk and trash
// figures together can exceed the Smart Scan total. Items of 100 and 50 bytes in the category give
// a count of 2 and a sum of 150, whatever the run holds for other categories.
std::optional<CategoryTexts> categoryTexts(const SorrelCore::ScanRun *latest,
                                           std::string_view categoryID)
{
    if (!latest || !latest->hasCompleted(categoryID))
        return std::nullopt;
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const auto &item : latest->items) {
        if (item.categoryID == categoryID) {
            ++count;
            bytes = SorrelCore::addBytes(bytes, item.sizeBytes);
        }
    }
    // The empty detail is more than a missing text: showRun takes it as the sign that the headline
    // is a sentence and not a figure.
    if (count == 0)
        return CategoryTexts{.headline = QStringLiteral("Nothing found"), .detail = {}};
    return CategoryTexts{.headline = byteText(bytes),
                         .detail = countText(count) + QStringLiteral(" items")};
}

} // namespace Dashboard

namespace {

QString qText(std::string_view text)
{
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A card: its symbol and heading over its content, on a rounded surface. The keyboard stops
// at each card (the focus ring shows which), so that the grid can be read and scrolled
// without a pointer.
class DashboardCard final : public SurfacePanel
{
public:
    // The card owns what is made here through Qt's parent links, so nothing is deleted by hand.
    // The column becomes the card's own layout and starts with the heading row; addLine and the
    // view's constructor append below it.
    DashboardCard(const Dashboard::Card &card, QWidget *parent)
        : SurfacePanel(SR::SRRadius::medium, parent)
    {
        setObjectName(QStringLiteral("card"));
        setProperty("cardTitle", qText(card.title));
        // Reached with the Tab key but not by a click, so pressing the mouse on a card does not
        // move the focus ring.
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(qText(card.title));
        auto *symbol = new SymbolView(16, this);
        symbol->setSymbol(std::string(card.systemImage), SR::SRColor::textSecondary);
        auto *heading = new QLabel(qText(card.title), this);
        heading->setObjectName(QStringLiteral("cardHeading"));
        heading->setFont(SR::SRTypography::headline());
        colors = new TokenColors(this);
        colors->set(heading, QPalette::WindowText, SR::SRColor::textSecondary);
        auto *headingRow = new QHBoxLayout;
        headingRow->setContentsMargins(0, 0, 0, 0);
        headingRow->addWidget(symbol);
        headingRow->addWidget(heading, 1);
        column = new QVBoxLayout(this);
        const int pad = static_cast<int>(SR::SRSpacing::md);
        column->setContentsMargins(pad, pad, pad, pad);
        column->setSpacing(static_cast<int>(SR::SRSpacing::xs));
        column->addLayout(headingRow);
    }

    // Appends a label below what the card already holds and returns it for later changes; the card
    // keeps ownership. The label is a direct child of the card, which styleLine depends on.
    QLabel *addLine(const QString &text, const QFont &font, const SR::DynamicColor &token,
                    const char *name)
    {
        auto *label = new QLabel(text, this);
        label->setObjectName(QLatin1String(name));
        // By default a QLabel guesses whether its text is rich text; this shows the characters as
        // they are.
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        colors->set(label, QPalette::WindowText, token);
        column->addWidget(label);
        return label;
    }

    TokenColors *colors = nullptr;
    QVBoxLayout *column = nullptr;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The surface goes first so that the ring lies on top of it, and the base class is done
        // painting before a second painter opens on the same widget.
        SurfacePanel::paintEvent(event);
        if (hasFocus()) {
            QPainter painter(this);
            SR::paintFocusRing(painter, QRectF(rect()), SR::SRRadius::medium);
        }
    }

    void focusInEvent(QFocusEvent *event) override
    {
        SurfacePanel::focusInEvent(event);
        ensureVisibleInScrollArea(this);
    }
};

// A card's main line: a figure in the title font and primary colour, or a plain sentence in the
// body font and secondary colour.
void styleLine(QLabel *label, bool figure)
{
    label->setFont(figure ? SR::SRTypography::title() : SR::SRTypography::body());
    // The cast is unchecked: the label must come from DashboardCard::addLine. A label placed
    // inside another widget of the card would have a different parent, and the cast would be
    // undefined behaviour.
    static_cast<DashboardCard *>(label->parentWidget())
        ->colors->set(label, QPalette::WindowText,
                      figure ? SR::SRColor::textPrimary : SR::SRColor::textSecondary);
}

} // namespace

// The reader is called once, here, so the storage card keeps its texts for the life of the view.
// An empty reader counts as no reading, because calling an empty std::function would throw. The
// environment is held by reference and must outlive the view.
DashboardView::DashboardView(AppEnvironment &environment, StorageReader readStorage,
                             QWidget *parent)
    : QWidget(parent), m_environment(environment),
      m_storage(readStorage ? readStorage() : std::nullopt)
{
    setWindowTitle(QStringLiteral("Dashboard"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    // Made without a parent; the scroll area takes ownership in setWidget below.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("grid"));
    m_grid = new QGridLayout(content);
    m_grid->setContentsMargins(Dashboard::gridPadding, Dashboard::gridPadding,
                               Dashboard::gridPadding, Dashboard::gridPadding);
    m_grid->setHorizontalSpacing(Dashboard::gridSpacing);
    m_grid->setVerticalSpacing(Dashboard::gridSpacing);
    m_grid->setAlignment(Qt::AlignTop);

    const auto body = [](DashboardCard *card, const QString &text, const char *name) {
        return card->addLine(text, SR::SRTypography::body(), SR::SRColor::textSecondary, name);
    };
    for (const Dashboard::Card &card : Dashboard::cards()) {
        auto *widget = new DashboardCard(card, content);
        switch (card.content) {
        case Dashboard::CardContent::storage:
            if (const auto texts = Dashboard::storageTexts(m_storage)) {
                widget->addLine(texts->used, SR::SRTypography::display(), SR::SRColor::textPrimary,
                                "storageUsed");
                widget->addLine(texts->detail, SR::SRTypography::caption(),
                                SR::SRColor::textSecondary, "storageDetail");
            } else {
                body(widget, QStringLiteral("Storage information unavailable"), "storageUsed");
            }
            break;
        case Dashboard::CardContent::smartScan: {
            // Both lines start empty and are filled by the showRun and showScanning calls at the
            // end of the constructor.
            m_scanTotal = widget->addLine({}, SR::SRTypography::title(), SR::SRColor::textPrimary,
                                          "smartScanTotal");
            m_scanSaveFailure = widget->addLine({}, SR::SRTypography::caption(),
                                                SR::SRColor::warning, "smartScanSaveFailure");
            m_scanButton = new QPushButton(widget);
            m_scanButton->setObjectName(QStringLiteral("smartScanButton"));
            widget->colors->set(m_scanButton, QPalette::ButtonText, SR::SRColor::accent);
            widget->column->addWidget(m_scanButton, 0, Qt::AlignLeft);
            connect(m_scanButton, &QPushButton::clicked, this,
                    [this] { m_environment.runSmartScan(); });
            break;
        }
        case Dashboard::CardContent::junk:
        case Dashboard::CardContent::trash: {
            // The two cards are built alike; this flag picks the object names and the pair of
            // members that receive the labels.
            const bool junk = card.content == Dashboard::CardContent::junk;
            QLabel *headline =
                widget->addLine({}, SR::SRTypography::title(), SR::SRColor::textPrimary,
                                junk ? "junkHeadline" : "trashHeadline");
            QLabel *detail =
                widget->addLine({}, SR::SRTypography::caption(), SR::SRColor::textSecondary,
                                junk ? "junkDetail" : "trashDetail");
            (junk ? m_junkHeadline : m_trashHeadline) = headline;
            (junk ? m_junkDetail : m_trashDetail) = detail;
            break;
        }
        case Dashboard::CardContent::invitation:
            // No pointer is kept, so this text does not change after construction.
            body(widget, QString::fromLatin1(scanInvitationText), "invitation");
            break;
        }
        // Content at the top of a card that its row makes taller; nothing in a card grows, so
        // the grid's rows stay as tall as their tallest card and the grid sits at the top.
        widget->column->setAlignment(Qt::AlignTop);
        m_cards.push_back(widget);
    }

    m_scroll = new QScrollArea(this);
    // The cards take the focus, and the area scrolls to the one that has it.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the content take the viewport's width, so that the stretched columns share it; the
    // horizontal bar is off, so the cards have to fit by changing columns.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(content);
    // Both fills are off so that the view's own background shows behind the cards. The content's
    // must be switched off after setWidget, which turns it on.
    m_scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_scroll);
    // Installed once the grid and the cards exist, because a resize caught by the filter goes
    // straight to placeCards.
    m_scroll->viewport()->installEventFilter(this);

    connect(&m_environment, &AppEnvironment::latestScanRunChanged, this, &DashboardView::showRun);
    connect(&m_environment.scanning(), &LongOperationSignals::changed, this,
            &DashboardView::showScanning);
    connect(&m_environment, &AppEnvironment::scanSaveFailuresChanged, this,
            &DashboardView::showScanning);
    // The signals report changes only, so the first state is shown by hand. The viewport may not
    // have its final width yet; a later resize event corrects the columns.
    placeCards();
    showRun();
    showScanning();
}

bool DashboardView::eventFilter(QObject *watched, QEvent *event)
{
    // The columns follow the width the cards really get: the scroll area's viewport.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        placeCards();
    // The event is only observed; the base class's answer lets the scroll area handle the resize
    // as usual.
    return QWidget::eventFilter(watched, event);
}

void DashboardView::placeCards()
{
    const int columns = Dashboard::columnCount(m_scroll->viewport()->width());
    // m_columns starts at 0 and columnCount gives at least 1, so the first call always lays the
    // cards out. Later calls do nothing until the count changes, which spares a new layout at each
    // step of a window resize.
    if (columns == m_columns)
        return;
    m_columns = columns;
    // Takes the card out of the layout only; the widget lives on and is added again below.
    for (QWidget *card : m_cards)
        m_grid->removeWidget(card);
    // QGridLayout keeps columns it once had. Going from 3 to 2, the third would keep its stretch
    // and hold a share of the width empty.
    for (int column = 0; column < m_grid->columnCount(); ++column)
        m_grid->setColumnStretch(column, 0);
    for (std::size_t i = 0; i < m_cards.size(); ++i) {
        const int index = static_cast<int>(i);
        // With 3 columns, the card at index 5 goes to row 1, column 2.
        m_grid->addWidget(m_cards[i], index / columns, index % columns);
    }
    for (int column = 0; column < columns; ++column)
        m_grid->setColumnStretch(column, 1);
}

void DashboardView::showRun()
{
    const auto &latest = m_environment.latestScanRun();
    const SorrelCore::ScanRun *run = latest ? &*latest : nullptr;
    const Dashboard::CardLine line = Dashboard::smartScanLine(run);
    m_scanTotal->setText(line.text);
    styleLine(m_scanTotal, line.figure);

    // Three outcomes: no texts shows the invitation, texts without a detail show "Nothing found",
    // both in sentence style with the detail hidden, and texts with a detail show the sum as a
    // figure with the count below.
    const auto showCategory = [run](std::string_view categoryID, QLabel *headline, QLabel *detail) {
        const auto texts = Dashboard::categoryTexts(run, categoryID);
        const bool summed = texts && !texts->detail.isEmpty();
        headline->setText(texts ? texts->headline : QString::fromLatin1(scanInvitationText));
        styleLine(headline, summed);
        detail->setText(texts ? texts->detail : QString());
        detail->setVisible(summed);
    };
    // These ids are compared exactly with the categoryID of the run's items; a different spelling
    // would leave the card on its invitation.
    showCategory("system-junk", m_junkHeadline, m_junkDetail);
    showCategory("trash-bin", m_trashHeadline, m_trashDetail);
}

// Reads the whole state afresh, so it serves both the scan signal and the save failure signal in
// whatever order they arrive. The button is off while a scan runs and comes back when a later
// signal finds none running.
void DashboardView::showScanning()
{
    const bool isScanning = m_environment.isScanning();
    m_scanButton->setText(Dashboard::smartScanButtonText(isScanning));
    m_scanButton->setEnabled(!isScanning);
    const QString saveFailure = scanSaveFailureText(m_environment.scanSaveFailures(), {});
    m_scanSaveFailure->setText(saveFailure);
    // Hidden when there is no failure, so that an empty line takes no room in the card.
    m_scanSaveFailure->setVisible(!saveFailure.isEmpty());
}

} // namespace SorrelApp
