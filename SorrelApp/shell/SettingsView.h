#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

namespace SorrelApp {

class ExclusionsStore;

// Asks the user for one folder. Calls `done` once, with the folder, or with nullopt when the
// picker is cancelled or fails; it may call it before returning. GUI thread.
using FolderPicker = std::function<void(
    QWidget *parent, std::function<void(std::optional<std::filesystem::path>)> done)>;

// The path of a folder a dialog answered with, in the file system's own encoding (the
// inverse of how Qt decodes file names for display).
std::filesystem::path folderFromDialogText(const QString &text);

// The system's folder dialog, shown window-modal with open() (never a nested event loop).
void pickFolderWithDialog(QWidget *parent,
                          std::function<void(std::optional<std::filesystem::path>)> done);

// The texts of the settings screen.
namespace SettingsText {
inline constexpr const char *title = "Exclusions";
inline constexpr const char *caption =
    "Folders listed here are never scanned or selected for cleanup, in any category.";
inline constexpr const char *empty = "No exclusions yet";
inline constexpr const char *addFolder = "Add Folder…";
} // namespace SettingsText

// The alert shown when the picked folder cannot be found under the path the dialog gave back,
// as happens to a name that is not valid UTF-8: the dialog has already replaced its bytes.
QString folderNotFoundText(const std::filesystem::path &folder);

// The list shown with at least this height, and scrolled beyond the most.
inline constexpr int exclusionListMinimumHeight = 120;
inline constexpr int exclusionListMaximumHeight = 300;

// The folder path as shown: whole, with a break opportunity after every separator, so that a
// long path without spaces wraps instead of being cut.
QString wrappablePath(const std::filesystem::path &folder);

// The settings screen: the user's excluded folders, each with a button that removes it at once,
// and "Add Folder…", which asks `picker` for a folder and adds it to the store (the store
// standardises it and drops a folder it already lists). A picked path that is not an existing
// folder is not added; an alert under the button says so until the next pick. Redrawn whenever the
// store's list changes. Starts no work. GUI thread.
class SettingsView final : public QWidget
{
    Q_OBJECT

public:
    explicit SettingsView(ExclusionsStore &store, FolderPicker picker = pickFolderWithDialog,
                          QWidget *parent = nullptr);

    bool isPickingFolder() const { return m_isPickingFolder; }

    QLabel *emptyLabel() const { return m_emptyLabel; }
    QWidget *list() const { return m_listPanel; }
    QPushButton *addButton() const { return m_addButton; }
    // The alert about a picked folder that could not be added; hidden when there is none.
    QLabel *alertLabel() const { return m_alertLabel; }
    // The remove buttons of the rows, in the store's order.
    QList<QToolButton *> removeButtons() const;

protected:
    bool event(QEvent *event) override;

private:
    void refresh();
    void pickFolder();
    void addPickedFolder(const std::filesystem::path &folder);
    void applyColors();

    ExclusionsStore &m_store;
    FolderPicker m_picker;
    bool m_isPickingFolder = false;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_captionLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QWidget *m_listPanel = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_rows = nullptr;
    QPushButton *m_addButton = nullptr;
    QLabel *m_alertLabel = nullptr;
};

} // namespace SorrelApp
