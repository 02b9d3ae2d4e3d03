#pragma once

#include "platform/FileMove.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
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

} // namespace SorrelBench
