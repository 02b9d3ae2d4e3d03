/*
 * Shows the children of one folder as a treemap or a list and lets the user walk into subfolders
 * and back. A move changes m_navigation first, then calls refresh() and asks the AppEnvironment to
 * load the new location. Two callbacks given to follow() bring results back: one hands the shared
 * entry vector to both views, the other calls refresh(), which derives the page, the path line and
 * the button states from the environment and m_navigation. On the list side the model holds the
 * entries and the largest size, while the delegate paints rows and turns clicks and Return into
 * signals that carry a row number.
 */
#include "SorrelApp/screens/StorageMapView.h"

#include "SorrelApp/screens/StorageTreemapView.h"
#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/InsetListView.h"
#include "SorrelApp/screens/kit/KeyboardFocus.h"
#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlainButton.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowText.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/Progress.h"
#include "core/StorageBreakdownEntry.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::StorageBreakdownEntry;

namespace StorageMap {

// The constructor also builds the segments' object names from this text ("modeList",
// "modeTreemap"), so a changed label renames those objects too.
QString modeText(StorageMapMode mode)
{
    return mode == StorageMapMode::list ? QStringLiteral("List") : QStringLiteral("Treemap");
}

StorageMapContent content(bool hasEntries, bool isLoading, StorageMapMode mode)
{
    // Entries win over a running load: with entries held, content(true, true, treemap) still gives
    // treemap, so a rescan does not swap the picture for the progress bar as long as the old
    // entries stay.
    if (!hasEntries)
        return isLoading ? StorageMapContent::busy : StorageMapContent::nothingFound;
    return mode == StorageMapMode::treemap ? StorageMapContent::treemap : StorageMapContent::list;
}

QString rescanButtonText(bool isLoading)
{
    // A folder is always shown, so the button always reads "Rescan" when idle.
    return scanButtonText(isLoading, true);
}

std::int64_t largestSize(const std::vector<StorageBreakdownEntry> &entries)
{
    if (entries.empty())
        return 1;
    // Starting at 0 means a folder whose entries are all empty yields 0, not 1; barFraction()
    // answers 0.0 for that before it divides.
    std::int64_t largest = 0;
    for (const StorageBreakdownEntry &entry : entries)
        largest = std::max(largest, entry.sizeBytes);
    return largest;
}

double barFraction(std::int64_t size, std::int64_t largest)
{
    // Leaving early here keeps the division below away from a zero divisor.
    if (largest <= 0 || size <= 0)
        return 0.0;
    // Both sizes become doubles first, because integer division would drop the fraction: 250 of
    // 1000 gives 0.25 here, but 0 in integers. The clamp holds a size above `largest` at a full
    // bar.
    return std::clamp(static_cast<double>(size) / static_cast<double>(largest), 0.0, 1.0);
}

bool Navigation::open(const StorageBreakdownEntry &entry)
{
    if (!entry.isDirectory)
        return false;
    // The old location has to be stored before it is overwritten. Opening /a/b from /a leaves
    // history {/a} and location /a/b, and goBack() then restores /a and empties the history.
    history.push_back(location);
    location = entry.path();
    return true;
}

bool Navigation::goBack()
{
    // back() and pop_back() on an empty vector are undefined, so the check must stay ahead of
    // them.
    if (history.empty())
        return false;
    location = history.back();
    history.pop_back();
    return true;
}

} // namespace StorageMap

namespace {

QString pathText(const std::filesystem::path &path)
{
    // The path's bytes go through QFile::decodeName, Qt's conversion for file names, so that the
    // text follows the file system's encoding as Qt understands it.
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

// Row metrics of the list.
constexpr int rowPadding = 4;
constexpr int lineGap = 4;
constexpr int barHeight = 4;
constexpr int symbolSide = 18;

} // namespace

// m_entries starts as an empty vector and setEntries() replaces a null pointer by another, so the
// other methods dereference it without a check.
StorageMapListModel::StorageMapListModel(QObject *parent)
    : QAbstractListModel(parent),
      m_entries(std::make_shared<const std::vector<StorageBreakdownEntry>>())
{}

StorageMapListModel::~StorageMapListModel() = default;

void StorageMapListModel::setEntries(std::vector<StorageBreakdownEntry> entries)
{
    setEntries(std::make_shared<const std::vector<StorageBreakdownEntry>>(std::move(entries)));
}

void StorageMapListModel::setEntries(
    std::shared_ptr<const std::vector<StorageBreakdownEntry>> entries)
{
    // The swap and the new m_largest both sit between begin and end of the reset: views read the
    // rows again once the reset ends, and bars measured against the old largest size would be
    // wrong.
    beginResetModel();
    m_entries =
        entries ? std::move(entries) : std::make_shared<const std::vector<StorageBreakdownEntry>>();
    m_largest = StorageMap::largestSize(*m_entries);
    endResetModel();
}

const StorageBreakdownEntry &StorageMapListModel::entry(int row) const
{
    // at() throws for a row outside the list; a negative row turns into a huge unsigned value and
    // throws as well. The reference lives as long as the vector, which setEntries() may release.
    return m_entries->at(static_cast<std::size_t>(row));
}

int StorageMapListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has rows under the invalid root index alone; answering 0 for a valid parent
    // keeps views from looking for children below a row.
    return parent.isValid() ? 0 : static_cast<int>(m_entries->size());
}

QVariant StorageMapListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index or a row past the end gets an empty QVariant, which keeps the at() in
    // entry() from throwing.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const StorageBreakdownEntry &shown = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromUtf8(shown.name());
    case Qt::AccessibleTextRole:
        return QString::fromUtf8(shown.name()) + QStringLiteral(", ") + byteText(shown.sizeBytes);
    case Qt::ToolTipRole:
        return pathText(shown.path());
    case SizeTextRole:
        return byteText(shown.sizeBytes);
    case BarFractionRole:
        // The model supplies the finished share, since m_largest depends on the whole list and the
        // delegate sees one row at a time.
        return StorageMap::barFraction(shown.sizeBytes, m_largest);
    case IsFolderRole:
        return shown.isDirectory;
    default:
        return {};
    }
}

StorageMapListDelegate::StorageMapListDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Both paint() and editorEvent() take the link's place from here, so the area that reacts to a
// click is the one where the word is drawn.
QRect StorageMapListDelegate::revealRect(const QRect &rect)
{
    const QFontMetrics caption(SR::SRTypography::caption());
    // The text is drawn centred, so the 8 extra points become about 4 on either side and widen the
    // click target.
    const int width = caption.horizontalAdvance(QStringLiteral("Reveal")) + 8;
    // The text line is as tall as the headline font or the symbol, whichever is taller. sizeHint()
    // and paint() compute the same value; a change in one place has to be made in the others.
    const int line = std::max(QFontMetrics(SR::SRTypography::headline()).height(), symbolSide);
    return {rect.right() - static_cast<int>(SR::SRSpacing::md) - width, rect.top() + rowPadding,
            width, line};
}

QSize StorageMapListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    const int line = std::max(QFontMetrics(SR::SRTypography::headline()).height(), symbolSide);
    // With a text line of 18 the height is 4 + 18 + 4 + 4 + 4 + 4 = 38. The result does not depend
    // on the index, which the view's uniform item sizes require.
    return {200, rowPadding + line + lineGap + barHeight + rowPadding + 4};
}

void StorageMapListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    // The view goes on painting other rows with this painter, so the font, pen and render hint set
    // here must be undone by the restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(rect, SR::SRColor::backgroundSecondary.resolve());
    drawRowFocus(*painter, option);

    const int pad = static_cast<int>(SR::SRSpacing::md);
    const int line = std::max(QFontMetrics(SR::SRTypography::headline()).height(), symbolSide);
    const int top = rect.top() + rowPadding;
    const QRect reveal = revealRect(rect);

    const bool isFolder = index.data(StorageMapListModel::IsFolderRole).toBool();
    const QRect symbol(rect.left() + pad, top + (line - symbolSide) / 2, symbolSide, symbolSide);
    SR::symbolIcon(isFolder ? "folder.fill" : "doc.fill", SR::SRColor::info).paint(painter, symbol);

    painter->setFont(SR::SRTypography::caption());
    painter->setPen(SR::SRColor::info.resolve());
    painter->drawText(reveal, Qt::AlignCenter, QStringLiteral("Reveal"));

    const QString size = index.data(StorageMapListModel::SizeTextRole).toString();
    painter->setFont(SR::SRTypography::body());
    // The line is laid out from the right: the link has a fixed place, the size takes the width of
    // its text beside it, and the name gets what is left between size and symbol.
    const int sizeWidth = QFontMetrics(SR::SRTypography::body()).horizontalAdvance(size);
    const QRect sizeRect(reveal.left() - pad - sizeWidth, top, sizeWidth, line);
    painter->setPen(SR::SRColor::textSecondary.resolve());
    painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, size);

    // QRect::right() is the last column inside the rectangle, so the + 1 steps to the first column
    // after the symbol.
    const int nameLeft = symbol.right() + 1 + pad / 2;
    // In a very narrow row the difference goes below zero; the width is then held at 0 and the
    // name elides away instead of getting an inverted rectangle.
    const QRect nameRect(nameLeft, top, std::max(0, sizeRect.left() - pad - nameLeft), line);
    painter->setFont(SR::SRTypography::headline());
    painter->setPen(SR::SRColor::textPrimary.resolve());
    // Eliding in the middle keeps both the start of a name and its extension readable.
    const QString name =
        QFontMetrics(SR::SRTypography::headline())
            .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, nameRect.width());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);

    const QRect strip(rect.left() + pad, top + line + lineGap, rect.width() - 2 * pad, barHeight);
    const double fraction = index.data(StorageMapListModel::BarFractionRole).toDouble();
    // A strip of 300 with a fraction of 0.25 gives a bar of 75. A share of 0.001 comes to 0.3,
    // rounds to 0 and draws no bar at all.
    const int barWidth = static_cast<int>(std::lround(strip.width() * fraction));
    if (barWidth > 0) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(strip.left(), strip.top(), barWidth, barHeight), 2, 2);
        painter->fillPath(bar, SR::SRColor::accent.resolve());
    }
    painter->restore();
}

bool StorageMapListDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                         const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    // Acting on the release means the row under the pointer at that moment decides, and buttons
    // other than the left one are left unhandled. The signals carry a row number, which the view
    // turns into an entry at once.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        if (revealRect(option.rect).contains(mouse->position().toPoint()))
            emit revealRequested(index.row());
        else
            emit openRequested(index.row());
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit openRequested(index.row());
            return true;
        }
    }
    return false;
}

StorageMapView::StorageMapView(AppEnvironment &environment, PlatformServices &platform,
                               QWidget *parent)
    : QWidget(parent), m_environment(environment), m_platform(platform)
{
    setWindowTitle(QStringLiteral("Storage Map"));
    // Entries always appear under the folder they belong to: with a breakdown held, start
    // where it was taken.
    m_navigation.location =
        environment.storageBreakdownLocation().value_or(SorrelPlatform::homeDirectory());
    auto *colors = m_colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Storage Map"), this);
    auto *pathRow = new QWidget(m_header);
    auto *pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->setSpacing(static_cast<int>(SR::SRSpacing::xxs));
    // "← Back" starts where the title does, and the line is as tall with it as without it, so
    // that nothing below moves when it comes and goes.
    m_backButton = new PlainButton(QStringLiteral("← Back"), SR::SRColor::info, pathRow);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setFont(SR::SRTypography::body());
    connect(m_backButton, &QAbstractButton::clicked, this, &StorageMapView::goBack);
    // A long path loses its left end, so the last component, the folder being shown, stays
    // readable.
    m_pathLabel = new ElidedLabel(Qt::ElideLeft, 1, pathRow);
    m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
    m_pathLabel->setFont(SR::SRTypography::mono());
    colors->set(m_pathLabel, QPalette::WindowText, SR::SRColor::textSecondary);
    pathLayout->addWidget(m_backButton, 0, Qt::AlignVCenter);
    pathLayout->addWidget(m_pathLabel, 1, Qt::AlignVCenter);
    pathRow->setFixedHeight(
        std::max(m_backButton->sizeHint().height(), m_pathLabel->sizeHint().height()));
    m_header->addUnderTitle(pathRow);

    auto *picker = new QWidget(m_header);
    picker->setObjectName(QStringLiteral("viewPicker"));
    picker->setAccessibleName(QStringLiteral("View"));
    picker->setFixedWidth(160);
    auto *pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_modeButtons = new QButtonGroup(picker);
    for (const StorageMapMode mode : {StorageMapMode::list, StorageMapMode::treemap}) {
        auto *segment = new QPushButton(StorageMap::modeText(mode), picker);
        segment->setObjectName(QStringLiteral("mode") + StorageMap::modeText(mode));
        segment->setCheckable(true);
        segment->setChecked(mode == m_mode);
        // The button's id is the mode's enum value: the click handler casts it back to a mode, and
        // setMode() finds the segment by it.
        m_modeButtons->addButton(segment, static_cast<int>(mode));
        pickerLayout->addWidget(segment);
    }
    // This reads isChecked(), so it has to follow the loop that checks the initial segment.
    tintModeSegments();
    // idClicked comes from user clicks and not from setChecked(), so the setChecked() in setMode()
    // cannot call back into this handler.
    connect(m_modeButtons, &QButtonGroup::idClicked, this,
            [this](int id) { setMode(static_cast<StorageMapMode>(id)); });
    m_header->addWidget(picker);
    m_rescanButton =
        m_header->addButton(QStringLiteral("rescanButton"), StorageMap::rescanButtonText(false));
    connect(m_rescanButton, &QPushButton::clicked, this, &StorageMapView::rescan);

    m_empty = new EmptyOrBusyBlock(this);
    auto *treemapPage = new QWidget(this);
    m_treemap = new StorageTreemapView(treemapPage);
    m_treemap->setObjectName(QStringLiteral("treemap"));
    m_treemap->setOnSelect([this](const StorageBreakdownEntry &entry) { open(entry); });
    auto *treemapLayout = new QVBoxLayout(treemapPage);
    const int inset = static_cast<int>(SR::SRSpacing::sm);
    treemapLayout->setContentsMargins(inset, inset, inset, inset);
    treemapLayout->addWidget(m_treemap);

    m_listModel = new StorageMapListModel(this);
    m_list = new InsetListView(this);
    m_list->setObjectName(QStringLiteral("entryList"));
    m_list->setModel(m_listModel);
    m_list->setUniformItemSizes(true);
    // A view does not take ownership of the delegate set on it; the parent given here is what
    // deletes it.
    auto *delegate = new StorageMapListDelegate(m_list);
    m_list->setItemDelegate(delegate);
    connect(delegate, &StorageMapListDelegate::openRequested, this,
            [this](int row) { open(m_listModel->entry(row)); });
    connect(delegate, &StorageMapListDelegate::revealRequested, this,
            [this](int row) { reveal(m_listModel->entry(row)); });

    // refresh() selects the pages by number, so this order is fixed: 0 is the empty or busy page,
    // 1 the treemap, 2 the list.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(treemapPage);
    m_stack->addWidget(m_list);

    layOutScreen(this, {m_header}, m_stack);

    // The first callback replaces the entries, the second updates everything around them. Both are
    // also run by hand below, to show what the environment holds already. refresh() touches the
    // buttons, the label and the stack, so this must come after they are made.
    m_environment.storageBreakdownLoad().follow(
        this, [this] { rebuildEntries(); }, [this] { refresh(); });
    rebuildEntries();
    refresh();

    // The first load belongs to the screen: it is stopped when the screen goes.
    if (m_environment.storageBreakdown().empty())
        m_environment.loadStorageBreakdown(m_navigation.location, {}, m_startup.get_token());
}

StorageMapView::~StorageMapView()
{
    // The token went to the constructor's load alone. Loads begun by open(), goBack() or rescan()
    // got none and are not asked to stop here.
    m_startup.request_stop();
}

void StorageMapView::setMode(StorageMapMode mode)
{
    m_mode = mode;
    // After a click the segment is checked already and this changes nothing; it matters when the
    // mode is set from code. The group is exclusive, so checking one segment unchecks the other
    // before the tints are computed.
    if (QAbstractButton *segment = m_modeButtons->button(static_cast<int>(mode)))
        segment->setChecked(true);
    tintModeSegments();
    refresh();
}

void StorageMapView::tintModeSegments()
{
    // The segment not chosen is labelled in the secondary text colour; the chosen one carries
    // the accent, which the style draws as its fill, with a label in the colour made for it.
    for (QAbstractButton *segment : m_modeButtons->buttons()) {
        m_colors->set(segment, QPalette::ButtonText,
                      segment->isChecked() ? SR::SRColor::accent : SR::SRColor::textSecondary);
    }
}

void StorageMapView::open(const StorageBreakdownEntry &entry)
{
    // A file changes nothing and starts no load. The entry is not read after this line, which
    // matters because it may lie in the vector that a new load replaces.
    if (!m_navigation.open(entry))
        return;
    refresh();
    m_environment.loadStorageBreakdown(m_navigation.location);
}

void StorageMapView::goBack()
{
    if (!m_navigation.goBack())
        return;
    // The path line and the "← Back" button depend on m_navigation, not on the load, so they can
    // change before the load is asked for.
    refresh();
    m_environment.loadStorageBreakdown(m_navigation.location);
}

void StorageMapView::rescan()
{
    m_environment.loadStorageBreakdown(m_navigation.location);
}

void StorageMapView::reveal(const StorageBreakdownEntry &entry)
{
    revealOrExplain(this, m_platform, entry.path());
}

void StorageMapView::rebuildEntries()
{
    // One list for both views, the state object's own.
    m_treemap->setEntries(m_environment.sharedStorageBreakdown());
    m_listModel->setEntries(m_environment.sharedStorageBreakdown());
}

void StorageMapView::refresh()
{
    const bool isLoading = m_environment.isLoadingStorageBreakdown();
    const bool hasEntries = !m_environment.storageBreakdown().empty();

    m_backButton->setVisible(!m_navigation.history.empty());
    m_pathLabel->setFullText(pathText(m_navigation.location));
    m_rescanButton->setText(StorageMap::rescanButtonText(isLoading));
    m_rescanButton->setEnabled(!isLoading);

    // Stored before the switch because shownContent() reports it as well.
    m_content = StorageMap::content(hasEntries, isLoading, m_mode);
    // The empty page cannot show a focus the tiles or rows held.
    const bool toEmptyPage =
        m_content == StorageMapContent::busy || m_content == StorageMapContent::nothingFound;
    // This has to run before the page changes, while the old page is still the stack's current
    // widget. When page 0 is showing already, there is no tile or row to take the focus from.
    if (toEmptyPage && m_stack->currentIndex() != 0)
        moveFocusOutOf(m_stack->currentWidget());
    switch (m_content) {
    case StorageMapContent::busy:
        m_empty->showBusy(operationFraction(m_environment.storageBreakdownProgress()),
                          m_environment.storageBreakdownStartedAt(),
                          operationStatusText(m_environment.storageBreakdownProgress(),
                                              QStringLiteral("Scanning…")));
        m_stack->setCurrentIndex(0);
        break;
    case StorageMapContent::nothingFound:
        m_empty->showEmpty("chart.bar.doc.horizontal", SR::SRColor::info,
                           QStringLiteral("Nothing found here"));
        m_stack->setCurrentIndex(0);
        break;
    case StorageMapContent::treemap:
        m_stack->setCurrentIndex(1);
        break;
    case StorageMapContent::list:
        m_stack->setCurrentIndex(2);
        break;
    }
}

} // namespace SorrelApp
