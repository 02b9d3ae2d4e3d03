#pragma once

#include "platform/FileMove.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace SorrelBench {

// The two shapes of the generated trees. `wide` is each benchmark's own even spread: many
// top-level folders, many files per folder, few levels. `deep` is how real source trees and
// photo libraries are: a few top folders hold most of the entries, each folder 9 files and up
// to 3 subfolders, many levels down; there, work spread only over the top folders runs on few
// threads.
enum class TreeShape { wide, deep };

// The shape named by SORREL_BENCH_SHAPE ("deep" or "wide"); wide when unset.
inline TreeShape shapeFromEnvironment()
{
    const char *name = std::getenv("SORREL_BENCH_SHAPE");
    return name != nullptr && std::strcmp(name, "deep") == 0 ? TreeShape::deep : TreeShape::wide;
}

inline const char *shapeName(TreeShape shape)
{
    return shape == TreeShape::deep ? "deep" : "wide";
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
inline bool
makeDeepTree(const std::filesystem::path &root, long files, int topFolders,
             const std::function<bool(int folderFd, const std::string &name, long index)> &makeFile)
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

// The main function of a benchmark on a generated tree: `--make-tree=DIR` only makes the tree
// (so that a peer script can measure its tools on it), otherwise the benchmarks run on the tree
// named by `environmentVariable` or on one made for the run; `tree` points at it meanwhile.
inline int runTreeBenchmarks(int argc, char **argv, const char *environmentVariable,
                             const std::string &name,
                             const std::function<bool(const std::filesystem::path &)> &make,
                             GeneratedTree *&tree)
{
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
