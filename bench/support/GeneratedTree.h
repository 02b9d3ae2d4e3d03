#pragma once

#include "bench/support/Usage.h"
#include "platform/FileMove.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace SorrelBench {

// The shapes of the generated trees. `wide` is each benchmark's own even spread: many
// top-level folders, many files per folder, few levels. `deep` is how real source trees and
// photo libraries are: a few top folders hold most of the entries, each folder 9 files and up
// to 3 subfolders, many levels down; there, work spread only over the top folders runs on few
// threads. `comb` is a chain of folders thousands of levels deep, each level with a folder of 5
// small files beside the next link (see makeComb): work that grows with the depth of a folder
// shows there. `flat` is one folder of 200,000 small files (see makeFlat): work that does not
// split one folder's entries shows there.
enum class TreeShape { wide, deep, comb, flat };

// The shape named by SORREL_BENCH_SHAPE: "deep", "wide", "flat", or "comb" followed by its
// number of levels ("comb3000"); wide when unset.
inline TreeShape shapeFromEnvironment()
{
    const char *name = std::getenv("SORREL_BENCH_SHAPE");
    if (name == nullptr)
        return TreeShape::wide;
    if (std::strcmp(name, "deep") == 0)
        return TreeShape::deep;
    if (std::strcmp(name, "flat") == 0)
        return TreeShape::flat;
    if (std::strncmp(name, "comb", 4) == 0)
        return TreeShape::comb;
    return TreeShape::wide;
}

// The levels of the comb shape: the number after "comb" in SORREL_BENCH_SHAPE, 3,000 without one.
inline int combLevelsFromEnvironment()
{
    const char *name = std::getenv("SORREL_BENCH_SHAPE");
    const int levels =
        name != nullptr && std::strncmp(name, "comb", 4) == 0 ? std::atoi(name + 4) : 0;
    return levels > 0 ? levels : 3000;
}

inline const char *shapeName(TreeShape shape)
{
    switch (shape) {
    case TreeShape::deep:
        return "deep";
    case TreeShape::comb:
        return "comb";
    case TreeShape::flat:
        return "flat";
    case TreeShape::wide:
        break;
    }
    return "wide";
}

// The shape as the summary names it: its name, and for the comb its levels ("comb3000").
inline std::string shapeLabel(TreeShape shape)
{
    return shape == TreeShape::comb ? "comb" + std::to_string(combLevelsFromEnvironment())
                                    : std::string(shapeName(shape));
}

// The files of the flat shape.
constexpr long flatFiles = 200'000;

// Makes a file in an open folder: the folder's descriptor, the file's name and its index.
using MakeFile = std::function<bool(int folderFd, const std::string &name, long index)>;

// The comb below root (which must not exist): a chain of `levels` folders named "level", each
// folder of the chain holding the next one and a folder "side" of 5 files ("f0".."f4") made by
// `makeFile`; 7 entries a level. The chain is made by descriptor, since its paths grow longer
// than a path may be. False when a folder or a file cannot be made.
inline bool makeComb(const std::filesystem::path &root, int levels, const MakeFile &makeFile)
{
    if (mkdir(root.c_str(), 0755) != 0)
        return false;
    int folderFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    long index = 0;
    for (int level = 0; folderFd >= 0 && level < levels; ++level) {
        bool made = mkdirat(folderFd, "side", 0755) == 0 && mkdirat(folderFd, "level", 0755) == 0;
        const int sideFd = made ? openat(folderFd, "side", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        for (int file = 0; sideFd >= 0 && made && file < 5; ++file)
            made = makeFile(sideFd, std::string("f").append(std::to_string(file)), index++);
        if (sideFd >= 0)
            close(sideFd);
        const int next = made ? openat(folderFd, "level", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        close(folderFd);
        folderFd = next;
    }
    if (folderFd < 0)
        return false;
    close(folderFd);
    return true;
}

// The flat shape below root (which may exist): `files` files "download-000000.bin" onwards,
// made by `makeFile`, in one folder. False when the folder or a file cannot be made.
inline bool makeFlat(const std::filesystem::path &root, long files, const MakeFile &makeFile)
{
    std::error_code error;
    std::filesystem::create_directories(root, error);
    const int folderFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool made = folderFd >= 0;
    char name[48];
    for (long index = 0; made && index < files; ++index) {
        std::snprintf(name, sizeof name, "download-%06ld.bin", index);
        made = makeFile(folderFd, name, index);
    }
    if (folderFd >= 0)
        close(folderFd);
    return made;
}

// Relative paths for `files` files in the deep shape under `topFolders` folders named
// "project-N": the first holds half of the files, the others share the rest. Each folder is
// filled with 9 files before its 3 subfolders ("dir-0".."dir-2"), breadth first, so the
// folders end up about log3(files / 9) levels deep. A folder's files come before the files of
// its subfolders.
inline std::vector<std::string> deepShapePaths(long files, int topFolders)
{
    constexpr int filesPerFolder = 9;
    constexpr int subfolders = 3;
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(files));
    long made = 0;
    for (int top = 0; top < topFolders; ++top) {
        const long quota = top + 1 == topFolders ? files - made
                           : top == 0            ? files / 2
                                                 : (files - files / 2) / (topFolders - 1);
        std::deque<std::string> folders{"project-" + std::to_string(top)};
        for (long placed = 0; placed < quota;) {
            const std::string folder = std::move(folders.front());
            folders.pop_front();
            for (int file = 0; file < filesPerFolder && placed < quota; ++file, ++placed)
                paths.push_back(folder + "/file-" + std::to_string(file) + ".dat");
            for (int child = 0; child < subfolders; ++child)
                folders.push_back(folder + "/dir-" + std::to_string(child));
        }
        made += quota;
    }
    return paths;
}

// Makes the files of deepShapePaths below root (which may exist), each by `makeFile` given the
// open folder, the file's name and its index; false when a folder or a file cannot be made.
inline bool makeDeepTree(const std::filesystem::path &root, long files, int topFolders,
                         const MakeFile &makeFile)
{
    const std::vector<std::string> paths = deepShapePaths(files, topFolders);
    std::string openFolder;
    int folderFd = -1;
    bool made = true;
    for (std::size_t index = 0; made && index < paths.size(); ++index) {
        const std::string &path = paths[index];
        const std::size_t slash = path.rfind('/');
        if (path.compare(0, slash, openFolder) != 0 || openFolder.size() != slash) {
            if (folderFd >= 0)
                close(folderFd);
            openFolder = path.substr(0, slash);
            std::error_code error;
            std::filesystem::create_directories(root / openFolder, error);
            folderFd = open((root / openFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            made = folderFd >= 0;
        }
        made = made && makeFile(folderFd, path.substr(slash + 1), static_cast<long>(index));
    }
    if (folderFd >= 0)
        close(folderFd);
    return made;
}

// The tree a benchmark runs on: the one named by an environment variable (so that a peer script
// measures the same files), else one made by `make` in a fresh temporary folder and removed at
// the end. Aborts when the tree cannot be made, since no figure would mean anything.
class GeneratedTree final
{
public:
    GeneratedTree(const char *environmentVariable, const std::string &name,
                  const std::function<bool(const std::filesystem::path &)> &make)
    {
        if (const char *given = std::getenv(environmentVariable)) {
            m_root = given;
            return;
        }
        std::string pattern = "/tmp/sorrel-" + name + "-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_root = std::filesystem::path(pattern) / "tree";
        m_owned = true;
        if (!make(m_root))
            std::abort();
    }
    ~GeneratedTree()
    {
        if (m_owned)
            SorrelPlatform::removeTree(m_root.parent_path());
    }
    GeneratedTree(const GeneratedTree &) = delete;
    GeneratedTree &operator=(const GeneratedTree &) = delete;

    const std::filesystem::path &root() const { return m_root; }

private:
    std::filesystem::path m_root;
    bool m_owned = false;
};

// The main function of a benchmark on a generated tree: `--help` prints `usage` and ends,
// `--make-tree=DIR` only makes the tree (so that a peer script can measure its tools on it),
// otherwise the benchmarks run on the tree named by `environmentVariable` or on one made for the
// run; `tree` points at it meanwhile.
inline int runTreeBenchmarks(int argc, char **argv, const char *usage,
                             const char *environmentVariable, const std::string &name,
                             const std::function<bool(const std::filesystem::path &)> &make,
                             GeneratedTree *&tree)
{
    if (answerHelp(argc, argv, usage, true))
        return 0;
    const std::string makeOption = "--make-tree=";
    if (argc == 2 && std::string(argv[1]).rfind(makeOption, 0) == 0) {
        const std::filesystem::path root = argv[1] + makeOption.size();
        if (!make(root)) {
            std::cerr << "cannot make the tree at " << root << "\n";
            return 1;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    GeneratedTree generated(environmentVariable, name, make);
    tree = &generated;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tree = nullptr;
    return 0;
}

} // namespace SorrelBench
