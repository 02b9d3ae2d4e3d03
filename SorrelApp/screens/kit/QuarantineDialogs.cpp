#include "SorrelApp/screens/kit/QuarantineDialogs.h"

#include "SorrelApp/screens/kit/KeyboardFocus.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "design-system/SRColor.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>

namespace SorrelApp {

namespace {

QMessageBox *makeBox(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                     const QString &message)
{
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(icon);
    // Titles and messages carry file names and reasons read from disk: never markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    // The box gives its format to the title alone: a message that looked like markup (a file
    // named "<b>x</b>") would be drawn as such, its links opened.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        if (label->text() == message)
            label->setTextFormat(Qt::PlainText);
    }
    box->setWindowTitle(title);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

// Opens `box`, at least messageBoxMinimumWidth wide, as openDialog does (after what the box's
// buttons do, connected before this).
void openBox(QMessageBox *box, std::function<QWidget *()> landing = {})
{
    // The box sizes itself to its widest unbroken line, the title, and wraps its message to
    // that: a spacer across its grid keeps a short title from squeezing the message into a
    // tall, narrow column. Added last, as setting the texts rebuilds the grid.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(
            new QSpacerItem(messageBoxMinimumWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
    openDialog(box, std::move(landing));
}

} // namespace

QMessageBox *openConfirmation(QWidget *parent, const QString &title, const QString &message,
                              const QString &actionText, ConfirmationRole role,
                              std::function<void()> onAction, std::function<void()> onClosed,
                              QWidget *afterAction)
{
    QMessageBox *box = makeBox(parent, QMessageBox::Question, title, message);
    QPushButton *action = box->addButton(actionText, role == ConfirmationRole::destructive
                                                         ? QMessageBox::DestructiveRole
                                                         : QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Labelled in the danger colour, as a row's own Delete is; Cancel stays the default.
    if (role == ConfirmationRole::destructive)
        (new TokenColors(box))
            ->set(action, QPalette::ButtonText, SorrelDesignSystem::SRColor::danger);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    QObject::connect(
        box, &QMessageBox::finished, box,
        [box, action, onAction = std::move(onAction), onClosed = std::move(onClosed)](int) {
            if (box->clickedButton() == action && onAction)
                onAction();
            if (onClosed)
                onClosed();
        });
    openBox(box, [box, action, afterAction = QPointer<QWidget>(afterAction)]() -> QWidget * {
        return box->clickedButton() == action ? afterAction.data() : nullptr;
    });
    return box;
}

QMessageBox *openFailureAlert(QWidget *parent, const QString &title, const QString &message,
                              std::function<void()> onDismissed, QWidget *landing)
{
    QMessageBox *box = makeBox(parent, QMessageBox::Warning, title, message);
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    QObject::connect(box, &QMessageBox::finished, box, [onDismissed = std::move(onDismissed)](int) {
        if (onDismissed)
            onDismissed();
    });
    openBox(box, [landing = QPointer<QWidget>(landing)]() -> QWidget * { return landing.data(); });
    return box;
}

QAbstractButton *buttonWithText(const QMessageBox &box, const QString &text)
{
    for (QAbstractButton *button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace SorrelApp
