#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <string>

class QPushButton;

namespace SorrelApp {

class AppEnvironment;
class PlatformServices;
class ResultsStack;
class RowList;
class ScreenHeader;

// What the lower part of the app updater shows.
enum class AppUpdaterContent { notChecked, busy, checkFailed, upToDate, candidates };

// The derived values of the app updater. Pure functions, any thread.
namespace AppUpdater {

// Before any check succeeded: the progress bar while one runs, else "Not checked yet"; after
// one: "Everything checked is up to date" or the candidates (a recheck keeps them shown). When
// the last check failed and there are no candidates to keep showing, the failure instead.
AppUpdaterContent content(bool hasResult, bool hasCandidates, bool isChecking, bool checkFailed);
// Whether the header says the last check failed: it did, and the kept candidates are listed.
bool showsFailureLine(bool hasCandidates, bool isChecking, bool checkFailed);
// "Checking…" while a check runs, else "Recheck" after a successful check and "Check for
// Updates" before.
QString checkButtonText(bool isChecking, bool hasResult);
// "n update(s) available"; empty without candidates.
QString summaryLine(std::int64_t count);
// "Installed 1.2 — 1.3 available".
QString versionLine(const std::string &installed, const std::string &latest);
// Whether a homepage gets a "View" button: only a web address the desktop may open.
bool offersHomepage(const std::optional<std::string> &homepage);

} // namespace AppUpdater

// The installed applications that have a newer version in the maker's catalogue, each with a
// button to its homepage. Checks only when asked; shows the last successful check's result.
// GUI thread.
class AppUpdaterView final : public QWidget
{
    Q_OBJECT

public:
    AppUpdaterView(AppEnvironment &environment, PlatformServices &platform,
                   QWidget *parent = nullptr);
    ~AppUpdaterView() override;

    AppUpdaterContent shownContent() const { return m_content; }

private:
    void refresh();
    void rebuildRows();

    AppEnvironment &m_environment;
    PlatformServices &m_platform;
    AppUpdaterContent m_content = AppUpdaterContent::notChecked;

    ScreenHeader *m_header = nullptr;
    QPushButton *m_checkButton = nullptr;
    ResultsStack *m_stack = nullptr;
    RowList *m_list = nullptr;
};

} // namespace SorrelApp
