#include "testing/Mounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace SorrelTesting {

bool enterPrivateMountNamespace(std::string &why)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        why = std::string("no mount namespace of its own: ") + std::strerror(errno);
        return false;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("mounts cannot be made private: ") + std::strerror(errno);
        return false;
    }
    return true;
}

BindMount::BindMount(const std::filesystem::path &source, const std::filesystem::path &target)
    : m_target(target)
{
    m_mounted = ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (!m_mounted)
        m_error = std::strerror(errno);
}

BindMount::~BindMount()
{
    unmount();
}

void BindMount::unmount()
{
    if (m_mounted)
        ::umount2(m_target.c_str(), MNT_DETACH);
    m_mounted = false;
}

} // namespace SorrelTesting
