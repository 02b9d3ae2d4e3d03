/*
 * Builds small trees in temporary folders and checks what the walker reports: order, depth, facts,
 * paths and the final true or false. Most tests share one sample tree and a helper that turns a
 * walk into a list of visits, which is compared whole, so a missing, extra or misplaced entry
 * fails. Others cover early stops, unreadable folders, links as the root and a tree too deep for
 * ordinary paths. The last tests apply similar checks to the listing of a single folder.
 */
#include "platform/DirectoryWalker.h"

#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace SorrelPlatform;
using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

namespace {

// root/
//   .hidden/inner.txt
//   a.txt
//   b/ .dot.txt  c.txt  sub/deep.txt
//   link -> b
//   ünï.txt
void makeTree(const std::filesystem::path &root)
{
    // Ten entries in all, five of them directly in the root. Tests below rely on these counts and
    // on c.txt being 3 bytes long, so a change here must be carried through to them.
    writeFile(root / ".hidden" / "inner.txt", "i");
    writeFile(root / "a.txt", "aa");
    writeFile(root / "b" / ".dot.txt", "d");
    writeFile(root / "b" / "c.txt", "ccc");
    writeFile(root / "b" / "sub" / "deep.txt", "deep");
    // The target is relative to the link's own folder, so it resolves to root/b wherever the tree
    // is placed.
    std::filesystem::create_directory_symlink("b", root / "link");
    writeFile(root / "\xc3\xbcn\xc3\xaf.txt", "u");
}

struct Visit
{
    std::string relative;
    int depth;
    friend bool operator==(const Visit &, const Visit &) = default;
};

// Lets GoogleTest print a visit as, for example, b/c.txt@2 when an expectation fails.
std::ostream &operator<<(std::ostream &stream, const Visit &visit)
{
    return stream << visit.relative << "@" << visit.depth;
}

// Records entries in the order they arrive, before asking the callback, so the entry that stops a
// walk is still in the list. Without a callback the walk always proceeds. The walker's own answer
// goes to result when a pointer is given.
std::vector<Visit> walk(const std::filesystem::path &root, const WalkOptions &options,
                        std::function<WalkAction(const WalkEntry &)> decide = {},
                        bool *result = nullptr)
{
    std::vector<Visit> visits;
    bool answer = walkDirectory(root, options, [&](const WalkEntry &entry) {
        EXPECT_EQ(entry.path().filename().native(), entry.name);
        // The relative path is worked out from the text alone, without reading the disk, so a link
        // in it is not resolved.
        visits.push_back({entry.path().lexically_relative(root).native(), entry.depth});
        return decide ? decide(entry) : WalkAction::proceed;
    });
    if (result != nullptr)
        *result = answer;
    return visits;
}

// Includes the descriptor used by the listing itself, so a reading is one higher than what the
// rest of the process holds.
int openDescriptorCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace

TEST(DirectoryWalker, VisitsEachFolderBeforeEnteringItsSubfolders)
{
    TempFolder temp;
    makeTree(temp.path());
    const std::string unicode = "\xc3\xbcn\xc3\xaf.txt";

    struct Case
    {
        const char *name;
        WalkOptions options;
        std::vector<Visit> expected;
    };
    // With sorting on, a folder's entries all come before anything inside its subfolders: link
    // arrives ahead of .hidden/inner.txt, although .hidden sorts first. Leaving out hidden entries
    // also drops what a hidden folder holds.
    const Case cases[] = {
        {"everything, sorted",
         {.sorted = true},
         {{".hidden", 1},
          {"a.txt", 1},
          {"b", 1},
          {"link", 1},
          {unicode, 1},
          {".hidden/inner.txt", 2},
          {"b/.dot.txt", 2},
          {"b/c.txt", 2},
          {"b/sub", 2},
          {"b/sub/deep.txt", 3}}},
        {"hidden left out",
         {.skipHidden = true, .sorted = true},
         {{"a.txt", 1},
          {"b", 1},
          {"link", 1},
          {unicode, 1},
          {"b/c.txt", 2},
          {"b/sub", 2},
          {"b/sub/deep.txt", 3}}},
        {"no level", {.sorted = true, .maxDepth = 0}, {}},
        {"one level",
         {.sorted = true, .maxDepth = 1},
         {{".hidden", 1}, {"a.txt", 1}, {"b", 1}, {"link", 1}, {unicode, 1}}},
        {"two levels, hidden left out",
         {.skipHidden = true, .sorted = true, .maxDepth = 2},
         {{"a.txt", 1}, {"b", 1}, {"link", 1}, {unicode, 1}, {"b/c.txt", 2}, {"b/sub", 2}}},
    };
    for (const Case &c : cases) {
        bool result = false;
        EXPECT_EQ(walk(temp.path(), c.options, {}, &result), c.expected) << c.name;
        // Reaching maxDepth counts as a complete walk, so the result is true even at depth 0,
        // where nothing is visited.
        EXPECT_TRUE(result) << c.name;
    }

    // Unsorted, the same entries arrive, each after the folder holding it.
    std::vector<Visit> unsorted = walk(temp.path(), {});
    EXPECT_EQ(unsorted.size(), 10u);
    std::set<std::string> seen;
    for (const Visit &visit : unsorted) {
        // An entry directly in the root has an empty parent. For the others the parent must have
        // been seen already, as b/sub must be before b/sub/deep.txt.
        std::string parent = std::filesystem::path(visit.relative).parent_path();
        EXPECT_TRUE(parent.empty() || seen.contains(parent)) << visit;
        seen.insert(visit.relative);
    }
}

TEST(DirectoryWalker, GivesEachEntryItsOwnFactsAndNeverFollowsLinks)
{
    TempFolder temp;
    makeTree(temp.path());
    std::map<std::string, FileFacts> facts;
    walkDirectory(temp.path(), {}, [&](const WalkEntry &entry) {
        facts.emplace(entry.path().lexically_relative(temp.path()), entry.facts);
        return WalkAction::proceed;
    });
    // Not const, because the recorded access time is cleared below before the two sets of facts
    // are compared.
    for (auto &[relative, seen] : facts) {
        // Reading a folder may update its access time.
        std::optional<FileFacts> now = fileFacts(temp / relative);
        ASSERT_TRUE(now) << relative;
        now->accessedAt = seen.accessedAt = std::nullopt;
        EXPECT_EQ(seen, *now) << relative;
    }
    EXPECT_TRUE(facts.at("link").isSymlink());
    EXPECT_EQ(facts.at("b/c.txt").logicalSize, 3);
    // The files in b are reached once, under b. The link is reported as an entry but not entered.
    EXPECT_FALSE(facts.contains("link/c.txt"));
}

TEST(DirectoryWalker, VisitorSkipsFoldersOrStops)
{
    TempFolder temp;
    makeTree(temp.path());

    bool result = true;
    std::vector<Visit> skipped = walk(
        temp.path(), {.skipHidden = true, .sorted = true},
        [](const WalkEntry &entry) {
            return entry.name == "b" ? WalkAction::skipChildren : WalkAction::proceed;
        },
        &result);
    // Skipping children is not an early end: b itself is still reported, its contents are not, and
    // the walk counts as complete.
    EXPECT_TRUE(result);
    EXPECT_EQ(skipped, (std::vector<Visit>{
                           {"a.txt", 1}, {"b", 1}, {"link", 1}, {"\xc3\xbcn\xc3\xaf.txt", 1}}));

    std::vector<Visit> stopped = walk(
        temp.path(), {.sorted = true},
        [](const WalkEntry &entry) {
            return entry.name == "b" ? WalkAction::stop : WalkAction::proceed;
        },
        &result);
    // A stop takes effect at once, so link and the last file, though in the same folder as b, are
    // never visited and the result is false.
    EXPECT_FALSE(result);
    EXPECT_EQ(stopped, (std::vector<Visit>{{".hidden", 1}, {"a.txt", 1}, {"b", 1}}));

    // The visitor asks to proceed but requests a stop through the token. The token wins before a
    // second entry is visited.
    std::stop_source source;
    int visited = 0;
    EXPECT_FALSE(walkDirectory(
        temp.path(), {},
        [&](const WalkEntry &) {
            ++visited;
            source.request_stop();
            return WalkAction::proceed;
        },
        source.get_token()));
    EXPECT_EQ(visited, 1);
}

TEST(DirectoryWalker, RootThatIsNotAFolderGivesFalse)
{
    TempFolder temp;
    writeFile(temp / "file", "x");
    std::filesystem::create_directory(temp / "folder");
    std::filesystem::create_directory_symlink("folder", temp / "link");
    struct Case
    {
        const char *name;
        bool opened;
    };
    // The link points to a real folder and is still refused, since following the root link was not
    // requested. The folder that does open is empty, so no row may produce a visit.
    const Case cases[] = {{"folder", true}, {"file", false}, {"missing", false}, {"link", false}};
    for (const Case &c : cases) {
        bool visitedAny = false;
        EXPECT_EQ(walkDirectory(temp / c.name, {},
                                [&](const WalkEntry &) {
                                    visitedAny = true;
                                    return WalkAction::proceed;
                                }),
                  c.opened)
            << c.name;
        EXPECT_FALSE(visitedAny) << c.name;
    }
}

TEST(DirectoryWalker, SkipsUnreadableFoldersAndGoesOn)
{
    TempFolder temp;
    writeFile(temp / "closed" / "secret.txt", "s");
    writeFile(temp / "open" / "visible.txt", "v");
    // Mode 0 denies listing to an ordinary user but not to root, hence the walk runs without
    // privileges below.
    ASSERT_EQ(chmod((temp / "closed").c_str(), 0), 0);
    // The closed folder is itself reported, because it is an entry of its readable parent. Only
    // its contents are lost, and the walk still returns true.
    const std::vector<Visit> expected = {{"closed", 1}, {"open", 1}, {"open/visible.txt", 2}};
    int outcome = SorrelTesting::runWithoutPrivileges(temp.path(), [&] {
        bool result = false;
        std::vector<Visit> visits = walk(temp.path(), {.sorted = true}, {}, &result);
        return result && visits == expected ? 0 : 1;
    });
    // Access is restored before the outcome is checked, so that the temporary folder can be
    // emptied afterwards.
    chmod((temp / "closed").c_str(), 0700);
    EXPECT_EQ(outcome, 0);
}

// A tree deeper than the descriptor limit and longer than the path limit.
TEST(DirectoryWalker, DeepTreeKeepsFewDescriptorsOpen)
{
    TempFolder temp;
    constexpr int levels = 2000;
    int fd = open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Each level is made relative to its parent's descriptor, because a full path would soon pass
    // the system's length limit. The parent is closed once the child is open, so building the tree
    // needs at most two descriptors at a time.
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(mkdirat(fd, "level", 0700), 0);
        int next = openat(fd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
    }
    int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    close(file);
    close(fd);

    const int before = openDescriptorCount();
    int deepest = 0;
    int mostOpen = 0;
    std::size_t longestPath = 0;
    int entries = 0;
    EXPECT_TRUE(walkDirectory(temp.path(), {}, [&](const WalkEntry &entry) {
        ++entries;
        deepest = std::max(deepest, entry.depth);
        longestPath = std::max(longestPath, entry.pathText.size());
        // Counting lists a whole folder, so it is done only at every hundredth level, twenty times
        // in this tree.
        if (entry.depth % 100 == 0)
            mostOpen = std::max(mostOpen, openDescriptorCount() - 1); // less the listing's own
        return WalkAction::proceed;
    }));
    // The 2000 folders plus bottom.txt make 2001 entries, and that file lies one level below the
    // last folder, at depth 2001.
    EXPECT_EQ(entries, levels + 1);
    EXPECT_EQ(deepest, levels + 1);
    EXPECT_GT(longestPath, std::size_t{PATH_MAX});
    // The earlier count includes its own listing while mostOpen does not, so this bound leaves the
    // walk up to three descriptors at once, whatever the depth.
    EXPECT_LE(mostOpen, before + 2);
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST(DirectoryWalker, ListDirectoryGivesSortedChildrenWithFacts)
{
    TempFolder temp;
    makeTree(temp.path());
    // Passing true leaves out hidden entries, giving four names here against five from the plain
    // call below.
    std::vector<DirectoryEntry> entries = listDirectory(temp.path(), true);
    std::vector<std::string> names;
    for (const DirectoryEntry &entry : entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.path, temp / entry.name);
        // Equal inodes show that the facts belong to the very entry named by the path.
        EXPECT_EQ(entry.facts.inode, fileFacts(entry.path)->inode) << entry.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b", "link", "\xc3\xbcn\xc3\xaf.txt"}));
    EXPECT_EQ(listDirectory(temp.path()).size(), 5u);
    EXPECT_TRUE(listDirectory(temp / "missing").empty());
}

TEST(DirectoryWalker, FollowsARootLinkOnlyWhenAsked)
{
    TempFolder temp;
    makeTree(temp / "real");
    std::filesystem::create_directory_symlink(temp / "real", temp / "alias");
    // The root is tried with and without a trailing slash, and both must give the same paths.
    for (const std::filesystem::path &root : {temp / "alias", temp / "alias/"}) {
        std::vector<std::filesystem::path> paths;
        const auto collect = [&paths](const WalkEntry &entry) {
            paths.push_back(entry.path());
            return WalkAction::proceed;
        };
        // Uses the plain spelling in both rounds, since a trailing slash makes the system itself
        // resolve the link. The refused walk collects nothing, so the list is still empty for the
        // walk that follows.
        EXPECT_FALSE(walkDirectory(temp / "alias", {}, collect));
        EXPECT_TRUE(paths.empty());
        EXPECT_TRUE(walkDirectory(
            root, {.skipHidden = true, .sorted = true, .followRootLink = true}, collect))
            << root;
        // Paths keep the name alias that the caller gave and do not switch to real. The inner link
        // is listed but not entered, as only the root link is followed.
        EXPECT_EQ(paths,
                  (std::vector<std::filesystem::path>{
                      temp / "alias" / "a.txt", temp / "alias" / "b", temp / "alias" / "link",
                      temp / "alias" / "\xc3\xbcn\xc3\xaf.txt", temp / "alias" / "b" / "c.txt",
                      temp / "alias" / "b" / "sub", temp / "alias" / "b" / "sub" / "deep.txt"}))
            << root;
    }
}

TEST(DirectoryWalker, ListDirectoryFollowsAFolderKeptAsALink)
{
    TempFolder temp;
    makeTree(temp / "real");
    std::filesystem::create_directory_symlink(temp / "real", temp / "alias");
    const std::vector<DirectoryEntry> entries = listDirectory(temp / "alias", true);
    // Must be an ASSERT, because entries[2] is read below. Sorted and without .hidden, the order
    // is a.txt, b, link and the non-ASCII name, so index 2 is the link.
    ASSERT_EQ(entries.size(), 4u);
    for (const DirectoryEntry &entry : entries)
        EXPECT_EQ(entry.path, temp / "alias" / entry.name);
    // Links among the children stay links.
    EXPECT_TRUE(entries[2].facts.isSymlink()) << entries[2].name;
    // A link to something that is not a folder lists nothing.
    std::filesystem::create_symlink(temp / "real" / "a.txt", temp / "file-link");
    EXPECT_TRUE(listDirectory(temp / "file-link").empty());
}
