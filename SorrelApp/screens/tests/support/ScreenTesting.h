#pragma once

// What the widget tests of the screens share.

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/QuarantineResult.h"
#include "core/ScanItem.h"
#include "core/Uuid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTest>
#include <QWidget>

namespace SorrelApp::ScreenTesting {

// The widgets that the tests of a screen listing items to tick for the quarantine read and
// press.
struct Parts
{
    QPushButton *scan;
    QLabel *caption;
    QLabel *count;
    EmptyOrBusyBlock *empty;
    CheckableListView *list;
    QLabel *summary;
    QPushButton *quarantine;

    bool complete() const
    {
        return scan && caption && count && empty && list && summary && quarantine;
    }
};

// The parts of `screen`, whose list view is named `listName`.
inline Parts partsOf(const QWidget &screen, const QString &listName)
{
    return {screen.findChild<QPushButton *>(QStringLiteral("scanButton")),
            screen.findChild<QLabel *>(QStringLiteral("caption")),
            screen.findChild<QLabel *>(QStringLiteral("countLine")),
            screen.findChild<EmptyOrBusyBlock *>(),
            screen.findChild<CheckableListView *>(listName),
            screen.findChild<QLabel *>(QStringLiteral("selectionSummary")),
            screen.findChild<QPushButton *>(QStringLiteral("quarantineButton"))};
}

// Checks that the picker named `pickerName` on the shown `screen` has the visible label
// `name` just before it, on its line, naming it.
inline void expectLabelledPicker(const QWidget &screen, const char *pickerName, const char *name)
{
    const auto *picker = screen.findChild<QWidget *>(QLatin1String(pickerName));
    const auto *label = screen.findChild<QLabel *>(QLatin1String(pickerName) + "Label");
    ASSERT_TRUE(picker && label) << pickerName;
    EXPECT_TRUE(label->isVisible()) << pickerName;
    EXPECT_EQ(label->text(), QString::fromUtf8(name)) << pickerName;
    EXPECT_EQ(label->buddy(), picker) << pickerName;
    EXPECT_EQ(picker->accessibleName(), QString::fromUtf8(name)) << pickerName;
    const QRect labelRect(label->mapTo(&screen, QPoint()), label->size());
    const QRect pickerRect(picker->mapTo(&screen, QPoint()), picker->size());
    EXPECT_LE(labelRect.right(), pickerRect.left()) << pickerName;
    EXPECT_LE(pickerRect.left() - labelRect.right(), 16) << pickerName;
    EXPECT_NEAR(labelRect.center().y(), pickerRect.center().y(), 2) << pickerName;
}

// A quarantine step for the fake engine that refuses, with `reason`, the items that `refuses`
// picks and moves the others, each with a record of its own.
inline auto quarantineRefusing(std::function<bool(const SorrelCore::ScanItem &)> refuses,
                               std::string reason)
{
    return [refuses = std::move(refuses),
            reason = std::move(reason)](const std::vector<SorrelCore::ScanItem> &items) {
        SorrelCore::QuarantineResult result;
        for (const SorrelCore::ScanItem &item : items) {
            if (refuses(item))
                result.failed.push_back({item, reason});
            else
                result.quarantined.push_back({.id = SorrelCore::Uuid::generate(),
                                              .originalPath = item.path,
                                              .categoryID = item.categoryID,
                                              .sizeBytes = item.sizeBytes});
        }
        return result;
    };
}

// A quarantine step for the fake engine that holds each request at `gate`, then moves every item.
inline auto quarantineHeldAt(StateTesting::Gate &gate)
{
    return [&gate](const std::vector<SorrelCore::ScanItem> &items) {
        gate.pass();
        return quarantineRefusing([](const SorrelCore::ScanItem &) { return false; }, "")(items);
    };
}

// With a request held at `gate` (quarantineHeldAt) after the user confirmed it: the quarantine
// button reads "Quarantining…" and is disabled while it is held, then, once the gate opens and
// the request ends, reads "Quarantine Selected" again. The gate is opened whatever happens.
inline void expectQuarantiningWhileHeld(StateTesting::Gate &gate, const QPushButton &button,
                                        const AppEnvironment &environment)
{
    const bool held = gate.waitForArrivals();
    const QString during = button.text();
    const bool enabledDuring = button.isEnabled();
    gate.open();
    EXPECT_TRUE(held);
    EXPECT_EQ(during, QStringLiteral("Quarantining…"));
    EXPECT_FALSE(enabledDuring);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment.isQuarantining(); }));
    EXPECT_EQ(button.text(), QStringLiteral("Quarantine Selected"));
}

// A step that refuses the items named `displayName`.
inline auto quarantineRefusing(std::string displayName, std::string reason)
{
    return quarantineRefusing(
        [displayName = std::move(displayName)](const SorrelCore::ScanItem &item) {
            return item.displayName == displayName;
        },
        std::move(reason));
}

inline void tickEveryRow(CheckableListModel &model)
{
    for (int row = 0; row < model.rowCount(); ++row)
        model.setData(model.index(row), Qt::Checked, Qt::CheckStateRole);
}

// The message box `name` over `screen` once it opens; null if it never does.
inline QMessageBox *waitForMessageBox(const QWidget &screen, const QString &name)
{
    QMessageBox *box = nullptr;
    StateTesting::waitUntil([&] {
        box = screen.findChild<QMessageBox *>(name);
        return box != nullptr;
    });
    return box;
}

// The quarantine's failure alert over `screen` once it opens; null if it never does.
inline QMessageBox *waitForFailureAlert(const QWidget &screen)
{
    return waitForMessageBox(screen, QStringLiteral("quarantineFailureAlert"));
}

// Presses the alert's OK and waits until it has gone; true when it has.
inline bool closeAlert(QMessageBox &alert)
{
    QPointer<QMessageBox> closing(&alert);
    buttonWithText(alert, QStringLiteral("OK"))->click();
    return StateTesting::waitUntil([&] { return closing.isNull(); });
}

// The desktop's own services on a system where nothing opens: no file manager on a bus, no
// program that opens folders, a settings program that is found but cannot be started (none at
// all when `hasSettingsProgram` is false). Only the system-facing steps are replaced.
inline std::unique_ptr<DesktopPlatformServices> desktopThatOpensNothing(bool hasSettingsProgram)
{
    auto desktop =
        std::make_unique<DesktopPlatformServices>(QDBusConnection(QStringLiteral("none")));
    desktop->setOpenExternal([](const QUrl &) { return false; });
    desktop->setStartProgram([](const QString &, const QStringList &) { return false; });
    desktop->setCurrentDesktops([] { return QStringList{QStringLiteral("GNOME")}; });
    desktop->setFindProgram([hasSettingsProgram](const QString &name) {
        return hasSettingsProgram && name == QLatin1String("gnome-control-center")
                   ? QStringLiteral("/usr/bin/gnome-control-center")
                   : QString();
    });
    return desktop;
}

// Checks the alert over `screen` that says a link opened nothing: `title`, a message whose last
// line is `where` (a path or a command) in plain text that can be selected and copied, at least
// as wide as every message box; then closes it with OK.
inline void expectLinkFailureAlert(const QWidget &screen, const QString &title,
                                   const QString &where)
{
    QMessageBox *alert = waitForMessageBox(screen, QString::fromLatin1(linkFailureAlertName));
    ASSERT_NE(alert, nullptr) << title.toStdString();
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->text(), title);
    EXPECT_EQ(alert->informativeText().split(QLatin1Char('\n')).last(), where);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    const QLabel *message = nullptr;
    for (const QLabel *label : alert->findChildren<QLabel *>()) {
        if (label->text() == alert->informativeText())
            message = label;
    }
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(message->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_GE(alert->width(), messageBoxMinimumWidth);
    EXPECT_TRUE(closeAlert(*alert));
}

} // namespace SorrelApp::ScreenTesting
