#include "SorrelApp/shell/SettingsView.h"

#include "SorrelApp/cleanup/ExclusionsStore.h"
#include "SorrelApp/screens/kit/KeyboardFocus.h"
#include "design-system/SRColor.h"
#include "design-system/SRRadius.h"
#include "design-system/SRTypography.h"
#include "design-system/SymbolIcon.h"
#include "platform/FileFacts.h"
#include "platform/Paths.h"

#include <algorithm>

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {

constexpr int panelInset = 4;
const char *const pathProperty = "excludedPath";

QString pathText(const std::filesystem::path &folder)
{
    return QFile::decodeName(QByteArray::fromStdString(folder.string()));
}

void setTextColor(QWidget *widget, const SR::DynamicColor &token)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, token.resolve());
    palette.setColor(QPalette::ButtonText, token.resolve());
    widget->setPalette(palette);
}

// The inset list's ground: a rounded rectangle in the surface colour.
class RoundedPanel final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SR::SRColor::surface.resolve());
        painter.drawRoundedRect(QRectF(rect()), SR::SRRadius::medium, SR::SRRadius::medium);
    }
};

// A scroll area as high as its rows at the width it gets, kept between the list's least and
// most heights; beyond the most it scrolls.
class BoundedScrollArea final : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        const int frame = 2 * frameWidth();
        const int content =
            widget() != nullptr ? widget()->heightForWidth(std::max(0, width - frame)) : 0;
        return std::clamp(content + frame + 2 * panelInset, exclusionListMinimumHeight,
                          exclusionListMaximumHeight) -
               2 * panelInset;
    }

    QSize sizeHint() const override
    {
        const QSize hint = QScrollArea::sizeHint();
        return {hint.width(), heightForWidth(hint.width())};
    }
};

} // namespace

QString wrappablePath(const std::filesystem::path &folder)
{
    QString text = pathText(folder);
    text.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return text;
}

QString folderNotFoundText(const std::filesystem::path &folder)
{
    return QStringLiteral("“%1” was not added: no folder by that name can be found. Its name may "
                          "hold characters that the folder dialog cannot pass on; rename the "
                          "folder and add it again.")
        .arg(wrappablePath(folder));
}

std::filesystem::path folderFromDialogText(const QString &text)
{
    return QFile::encodeName(text).toStdString();
}

void pickFolderWithDialog(QWidget *parent,
                          std::function<void(std::optional<std::filesystem::path>)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // The folders to exclude are the user's own: start there, not in the working folder.
    dialog->setDirectory(pathText(SorrelPlatform::homeDirectory()));
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done, answered](const QString &folder) {
                         *answered = true;
                         done(folderFromDialogText(folder));
                     });
    QObject::connect(dialog, &QDialog::finished, dialog, [done, answered](int) {
        if (!*answered)
            done(std::nullopt);
    });
    openDialog(dialog);
}

SettingsView::SettingsView(ExclusionsStore &store, FolderPicker picker, QWidget *parent)
    : QWidget(parent), m_store(store), m_picker(std::move(picker))
{
    setWindowTitle(QStringLiteral("Settings"));

    m_titleLabel = new QLabel(QString::fromUtf8(SettingsText::title), this);
    m_titleLabel->setFont(SR::SRTypography::title());
    m_captionLabel = new QLabel(QString::fromUtf8(SettingsText::caption), this);
    m_captionLabel->setFont(SR::SRTypography::body());
    m_captionLabel->setWordWrap(true);
    auto *heading = new QVBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(m_titleLabel);
    heading->addWidget(m_captionLabel);

    m_emptyLabel = new QLabel(QString::fromUtf8(SettingsText::empty), this);
    m_emptyLabel->setFont(SR::SRTypography::body());
    m_emptyLabel->setContentsMargins(0, 8, 0, 8);

    m_listPanel = new RoundedPanel(this);
    m_scrollArea = new BoundedScrollArea(m_listPanel);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // The remove buttons take the focus; the area itself could not show it.
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *panelLayout = new QVBoxLayout(m_listPanel);
    panelLayout->setContentsMargins(panelInset, panelInset, panelInset, panelInset);
    panelLayout->addWidget(m_scrollArea);

    m_addButton = new QPushButton(QString::fromUtf8(SettingsText::addFolder), this);
    connect(m_addButton, &QPushButton::clicked, this, &SettingsView::pickFolder);

    m_alertLabel = new QLabel(this);
    m_alertLabel->setObjectName(QStringLiteral("alertLabel"));
    m_alertLabel->setTextFormat(Qt::PlainText);
    m_alertLabel->setFont(SR::SRTypography::body());
    m_alertLabel->setWordWrap(true);
    m_alertLabel->hide();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addLayout(heading);
    column->addWidget(m_emptyLabel);
    column->addWidget(m_listPanel);
    column->addWidget(m_addButton, 0, Qt::AlignLeft);
    column->addWidget(m_alertLabel);
    column->addStretch(1);

    connect(&m_store, &ExclusionsStore::excludedPathsChanged, this, &SettingsView::refresh);
    applyColors();
    refresh();
}

QList<QToolButton *> SettingsView::removeButtons() const
{
    QList<QToolButton *> buttons;
    if (m_rows == nullptr)
        return buttons;
    for (QObject *child : m_rows->children()) {
        if (auto *row = qobject_cast<QWidget *>(child)) {
            if (auto *button = row->findChild<QToolButton *>())
                buttons.append(button);
        }
    }
    return buttons;
}

void SettingsView::refresh()
{
    // The keyboard's place among the remove buttons, which the rows' rebuilding replaces.
    const QList<QToolButton *> before = removeButtons();
    const qsizetype focused = before.indexOf(qobject_cast<QToolButton *>(window()->focusWidget()));
    const std::vector<std::filesystem::path> &folders = m_store.excludedPaths();
    m_emptyLabel->setVisible(folders.empty());
    m_listPanel->setVisible(!folders.empty());

    auto *rows = new QWidget;
    rows->setAutoFillBackground(false);
    auto *rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(8, 4, 4, 4);
    rowColumn->setSpacing(0);
    for (const std::filesystem::path &folder : folders) {
        auto *row = new QWidget(rows);
        auto *path = new QLabel(wrappablePath(folder), row);
        path->setTextFormat(Qt::PlainText);
        path->setFont(SR::SRTypography::mono());
        path->setWordWrap(true);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextColor(path, SR::SRColor::textPrimary);
        auto *remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(SR::symbolIcon("minus.circle", SR::SRColor::danger));
        remove->setIconSize(QSize(16, 16));
        remove->setAccessibleName(QStringLiteral("Remove ") + pathText(folder));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setProperty(pathProperty, pathText(folder));
        // The stored entry itself, so that the store's exact comparison always finds it.
        connect(remove, &QToolButton::clicked, this, [this, folder] { m_store.remove(folder); });
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(path, 1);
        line->addWidget(remove, 0, Qt::AlignVCenter);
        rowColumn->addWidget(row);
    }
    rowColumn->addStretch(1);
    // Replacing the rows deletes the old ones, the button whose click got us here included, once
    // control is back in the event loop.
    if (QWidget *old = m_scrollArea->takeWidget())
        old->deleteLater();
    m_scrollArea->setWidget(rows);
    m_rows = rows;
    m_scrollArea->updateGeometry();
    // A removed row's button hands the focus to the one now in its place, else to the one
    // above, else to "Add Folder…".
    if (focused >= 0) {
        const QList<QToolButton *> after = removeButtons();
        QWidget *next = after.isEmpty() ? static_cast<QWidget *>(m_addButton)
                                        : after[std::min(focused, after.size() - 1)];
        next->setFocus(Qt::OtherFocusReason);
    }
}

void SettingsView::pickFolder()
{
    if (m_isPickingFolder)
        return;
    m_isPickingFolder = true;
    m_alertLabel->hide();
    QPointer<SettingsView> self(this);
    m_picker(this, [self](std::optional<std::filesystem::path> folder) {
        if (!self)
            return;
        self->m_isPickingFolder = false;
        if (folder)
            self->addPickedFolder(*folder);
    });
}

void SettingsView::addPickedFolder(const std::filesystem::path &folder)
{
    const std::optional<SorrelPlatform::FileFacts> facts =
        SorrelPlatform::fileFactsFollowingLinks(folder);
    if (!facts || !facts->isDirectory()) {
        m_alertLabel->setText(folderNotFoundText(folder));
        m_alertLabel->show();
        return;
    }
    m_store.add(folder);
}

bool SettingsView::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        applyColors();
    return QWidget::event(event);
}

void SettingsView::applyColors()
{
    setTextColor(m_titleLabel, SR::SRColor::textPrimary);
    setTextColor(m_captionLabel, SR::SRColor::textSecondary);
    setTextColor(m_emptyLabel, SR::SRColor::textTertiary);
    setTextColor(m_addButton, SR::SRColor::accent);
    setTextColor(m_alertLabel, SR::SRColor::danger);
    if (m_rows != nullptr) {
        for (QLabel *path : m_rows->findChildren<QLabel *>())
            setTextColor(path, SR::SRColor::textPrimary);
    }
}

} // namespace SorrelApp
