#include "SorrelApp/screens/kit/QuarantineDialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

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
    box->setWindowTitle(title);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

} // namespace

QMessageBox *openConfirmation(QWidget *parent, const QString &title, const QString &message,
                              const QString &actionText, ConfirmationRole role,
                              std::function<void()> onAction, std::function<void()> onClosed)
{
    QMessageBox *box = makeBox(parent, QMessageBox::Question, title, message);
    QPushButton *action = box->addButton(actionText, role == ConfirmationRole::destructive
                                                         ? QMessageBox::DestructiveRole
                                                         : QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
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
    box->open();
    return box;
}

QMessageBox *openFailureAlert(QWidget *parent, const QString &title, const QString &message,
                              std::function<void()> onDismissed)
{
    QMessageBox *box = makeBox(parent, QMessageBox::Warning, title, message);
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    QObject::connect(box, &QMessageBox::finished, box, [onDismissed = std::move(onDismissed)](int) {
        if (onDismissed)
            onDismissed();
    });
    box->open();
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
