/*
 * Exercises the list of excluded folders against a real INI file: loading, adding, removing,
 * replacing, and reading through a provider. The tests build stores on separate settings objects
 * over one file and compare up to three views: the list in memory, the count of change signals,
 * and what a second store reads back. Adding a new folder and removing write the file, while
 * replacing the whole list does not, and several tests rest on that difference.
 */
#include "SorrelApp/cleanup/ExclusionsStore.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using SorrelApp::ExclusionsStore;
namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

// Each test keeps its preferences in an INI file of its own temporary folder, never in the
// user's real preferences.
class ExclusionsStoreTest : public testing::Test
{
protected:
    QString settingsFile() const { return m_folder.filePath(QStringLiteral("preferences.ini")); }

    // Makes a new object on each call over the same file; the store under test takes ownership of
    // the one it is given.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    }

    // The stored value as a fresh reader sees it.
    QVariant storedValue() const { return settings()->value(ExclusionsStore::exclusionsKey); }

    void store(const QVariant &value) const
    {
        auto writer = settings();
        writer->setValue(ExclusionsStore::exclusionsKey, value);
        writer->sync();
    }

    std::optional<fs::file_time_type> fileTime() const
    {
        std::error_code error;
        const auto time = fs::last_write_time(settingsFile().toStdString(), error);
        if (error)
            return std::nullopt;
        return time;
    }

    // Deletes the folder with its INI file when the test ends; as a fixture member it outlives the
    // stores a test body creates.
    QTemporaryDir m_folder;
};

TEST_F(ExclusionsStoreTest, FirstStartIsEmptyAndWritesNothing)
{
    ExclusionsStore exclusions(settings());
    EXPECT_TRUE(exclusions.excludedPaths().empty());
    EXPECT_TRUE(exclusions.excludedPathSet().empty());
    // This check must come after both reads, since it shows that neither building nor reading the
    // store created the file.
    EXPECT_FALSE(fs::exists(settingsFile().toStdString()));
}

TEST_F(ExclusionsStoreTest, StoredValuesLoad)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        Paths expected;
    };
    // Loading is all or nothing: one number in the list empties the result, where dropping only
    // the bad element would give "/a". The path "/a, c" checks that a comma inside a name does not
    // split it.
    const Case cases[] = {
        {"one folder", QVariantList{QStringLiteral("/x/Cache")}, {"/x/Cache"}},
        {"kept in order with duplicates and missing folders",
         QStringList{QStringLiteral("/b"), QStringLiteral("/a, c"), QStringLiteral("/b")},
         {"/b", "/a, c", "/b"}},
        {"a single text is not a list", QStringLiteral("/x/Cache"), {}},
        {"a number is not a list", 42, {}},
        {"a list holding a number", QVariantList{QStringLiteral("/a"), 3}, {}},
        {"empty list", QVariantList{}, {}},
    };
    for (const Case &c : cases) {
        store(c.stored);
        ExclusionsStore exclusions(settings());
        EXPECT_EQ(exclusions.excludedPaths(), c.expected) << c.name;
    }
}

TEST_F(ExclusionsStoreTest, AddStandardizesNotifiesAndPersistsOnlyWhenNew)
{
    ExclusionsStore exclusions(settings());
    QSignalSpy changes(&exclusions, &ExclusionsStore::excludedPathsChanged);

    exclusions.add("/Users/a/./Cache/");
    EXPECT_EQ(exclusions.excludedPaths(), Paths{"/Users/a/Cache"});
    EXPECT_EQ(changes.count(), 1);
    // One folder survives a reload as a list of one, not as a single text.
    EXPECT_EQ(ExclusionsStore(settings()).excludedPaths(), Paths{"/Users/a/Cache"});

    const auto writtenAt = fileTime();
    // This spelling cleans to the same /Users/a/Cache, so neither the signal count nor the file's
    // time may move.
    exclusions.add("/Users/a/b/../Cache");
    EXPECT_EQ(exclusions.excludedPaths(), Paths{"/Users/a/Cache"});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(fileTime(), writtenAt);

    exclusions.add("/Users/a/Library/Logs");
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(ExclusionsStore(settings()).excludedPaths(),
              (Paths{"/Users/a/Cache", "/Users/a/Library/Logs"}));
}

TEST_F(ExclusionsStoreTest, RemoveComparesTheTextAsGivenAndAlwaysWrites)
{
    store(QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")});
    ExclusionsStore exclusions(settings());
    QSignalSpy changes(&exclusions, &ExclusionsStore::excludedPathsChanged);

    // Both copies of "/a" go in one call, with one signal.
    exclusions.remove("/a");
    EXPECT_EQ(exclusions.excludedPaths(), Paths{"/b"});
    EXPECT_EQ(changes.count(), 1);

    // Not standardized: "/b/" is not "/b". Nothing is removed, yet observers hear of it and
    // the list is written (here over a value a reader would not accept).
    store(QStringLiteral("not a list"));
    exclusions.remove("/b/");
    EXPECT_EQ(exclusions.excludedPaths(), Paths{"/b"});
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(ExclusionsStore(settings()).excludedPaths(), Paths{"/b"});

    exclusions.remove("/b");
    EXPECT_TRUE(exclusions.excludedPaths().empty());
    EXPECT_TRUE(ExclusionsStore(settings()).excludedPaths().empty());
    // The emptied list is stored as a value; the key is not removed.
    EXPECT_TRUE(storedValue().isValid());
}

TEST_F(ExclusionsStoreTest, AddedFoldersSurviveAReload)
{
    struct Case
    {
        const char *name;
        Paths added;
    };
    // Several names hold characters with a meaning in Qt's INI format, such as commas between list
    // items, "@" before typed values and backslash escapes, so they must be escaped on writing and
    // restored on reading.
    const Case cases[] = {
        {"one folder with a comma", {"/home/a/Photos, 2020"}},
        {"two folders with commas", {"/home/a/x, y", "/home/a/z,w"}},
        {"special characters", {"/home/a/@Variant(x)", "/home/a/\"q\" ;=#[x]", "/home/a/ lead"}},
        {"a backslash", {"/home/a/back\\slash", "/x"}},
        {"not ASCII", {"/home/a/Übung/日本"}},
        {"the root", {"/"}},
    };
    for (const Case &c : cases) {
        // Without this the folders of the previous case would still be loaded.
        fs::remove(settingsFile().toStdString());
        {
            // The inner scope destroys the store and its settings, which writes pending changes,
            // before the reload reads the file.
            ExclusionsStore exclusions(settings());
            for (const fs::path &path : c.added)
                exclusions.add(path);
            EXPECT_EQ(exclusions.excludedPaths(), c.added) << c.name;
        }
        EXPECT_EQ(ExclusionsStore(settings()).excludedPaths(), c.added) << c.name;
    }
}

TEST_F(ExclusionsStoreTest, ReplacingTheListNotifiesOnChangeAndDoesNotPersist)
{
    ExclusionsStore exclusions(settings());
    QSignalSpy changes(&exclusions, &ExclusionsStore::excludedPathsChanged);

    // The first call changes an empty list and signals; the second gives an equal list and stays
    // silent.
    exclusions.setExcludedPaths({"/a", "/b", "/a/"});
    EXPECT_EQ(changes.count(), 1);
    exclusions.setExcludedPaths({"/a", "/b", "/a/"});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(fs::exists(settingsFile().toStdString()));

    // The set merges equal locations.
    EXPECT_EQ(exclusions.excludedPathSet(), (std::set<fs::path>{"/a", "/b", "/a/"}));
    exclusions.setExcludedPaths({"/b", "/a", "/b"});
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(exclusions.excludedPathSet(), (std::set<fs::path>{"/a", "/b"}));

    // The next write stores folder paths without a trailing "/".
    exclusions.setExcludedPaths({"/a/", "/", "/b//"});
    // Removing a folder that is not listed forces a write without dropping an entry, which makes
    // the stored spelling visible: "/a/" becomes "/a", while the root keeps its slash.
    exclusions.remove("/none");
    EXPECT_EQ(storedValue().toStringList(),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/"), QStringLiteral("/b")}));
}

TEST_F(ExclusionsStoreTest, TheProviderGivesTheSetOfTheLastChangeFromAnyThread)
{
    auto exclusions = std::make_unique<ExclusionsStore>(settings());
    // Taken while the list is empty, so the checks below show that it follows later changes.
    const SorrelCore::ExcludedPathsProvider provider = exclusions->excludedPathsProvider();
    EXPECT_TRUE(provider().empty());

    exclusions->add("/a/./b/");
    exclusions->setExcludedPaths({"/c", "/a/b", "/c"});
    std::set<fs::path> seen;
    // Joining at once ends the thread's write to seen before the comparison reads it.
    std::thread([&] { seen = provider(); }).join();
    EXPECT_EQ(seen, (std::set<fs::path>{"/a/b", "/c"}));

    exclusions->remove("/c");
    EXPECT_EQ(provider(), (std::set<fs::path>{"/a/b"}));

    // The provider outlives the store, keeping its last set.
    exclusions.reset();
    EXPECT_EQ(provider(), (std::set<fs::path>{"/a/b"}));
}

} // namespace
