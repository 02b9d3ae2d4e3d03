#pragma once

#include "platform/FileMove.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace SorrelBench {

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
