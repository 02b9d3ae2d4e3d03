#pragma once

#include "core/ExclusionMatching.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include <QObject>

class QSettings;

namespace SorrelApp {

// The user's excluded folders: folders that no scan, duplicate search or photo search may
// propose anything from. Kept in the preferences under exclusionsKey as a list of absolute
// path texts, in the order they were added. Used on the GUI thread only.
class ExclusionsStore final : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *exclusionsKey = "com.quillmere.Sorrel.exclusions";

    // Loads the list from `defaults`; a missing value, or one that is not a list of texts,
    // gives the empty list. Duplicates and folders that no longer exist are kept. Writes
    // nothing.
    explicit ExclusionsStore(std::unique_ptr<QSettings> defaults, QObject *parent = nullptr);
    ~ExclusionsStore() override;

    // The user's own preferences of the application (on Linux an INI file under
    // $XDG_CONFIG_HOME/com.quillmere.Sorrel).
    static std::unique_ptr<QSettings> standardDefaults();

    // The excluded folders, in the order they were added.
    const std::vector<std::filesystem::path> &excludedPaths() const { return m_excludedPaths; }

    // Replaces the list; emits excludedPathsChanged only when it differs from the old one.
    // Does not write the preferences.
    void setExcludedPaths(std::vector<std::filesystem::path> paths);

    // The current list as a set, equal entries merged; empty when nothing is excluded. The
    // engines take this once at the start of each run.
    std::set<std::filesystem::path> excludedPathSet() const;

    // The excluded-path provider of the engines: returns the set as it was at the last change,
    // from any thread, without waiting for the GUI thread; it stays valid after the store is
    // gone (then giving the last set).
    SorrelCore::ExcludedPathsProvider excludedPathsProvider() const;

    // Adds the folder in standardized form ("." dropped, ".." folded, no trailing "/") unless
    // the list already holds it; only then notifies and writes the preferences.
    void add(const std::filesystem::path &folder);

    // Removes every entry whose text equals the folder's text as given (not standardized),
    // then notifies and writes the preferences, even when nothing was removed.
    void remove(const std::filesystem::path &folder);

    // Writes the list to the preferences, replacing the stored value.
    void persist();

signals:
    void excludedPathsChanged();

private:
    // The set as the engines see it, replaced whole on every change of the list.
    struct Snapshot
    {
        mutable std::mutex mutex;
        std::shared_ptr<const std::set<std::filesystem::path>> paths;
    };

    // Publishes the current list to the snapshot.
    void publish();

    std::unique_ptr<QSettings> m_defaults;
    std::vector<std::filesystem::path> m_excludedPaths;
    std::shared_ptr<Snapshot> m_snapshot = std::make_shared<Snapshot>();
};

} // namespace SorrelApp
