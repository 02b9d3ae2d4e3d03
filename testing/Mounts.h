#pragma once

#include <filesystem>
#include <string>

namespace SorrelTesting {

// Moves the calling process (its main thread: call it from there) into a mount namespace of
// its own whose mounts do not propagate, so the mounts a test makes are never seen outside
// it. Returns false, with the reason in `why`, where the process may not do so (not root).
bool enterPrivateMountNamespace(std::string &why);

// A bind mount of `source` on `target` for the life of the object (or until unmount()).
class BindMount final
{
public:
    BindMount(const std::filesystem::path &source, const std::filesystem::path &target);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    bool mounted() const { return m_mounted; }
    // The system's reason when mounting failed.
    const std::string &error() const { return m_error; }
    void unmount();

private:
    std::filesystem::path m_target;
    bool m_mounted = false;
    std::string m_error;
};

} // namespace SorrelTesting
