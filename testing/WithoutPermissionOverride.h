#pragma once

#include <cstdint>

namespace SorrelTesting {

// Another way to run a check where permissions apply (see runWithoutPrivileges for the first),
// for checks that cannot run in a forked child: while alive, the calling thread loses the
// super-user's power to pass over file permissions, so that a folder without search permission
// really cannot be searched by it, even when the tests run as root. Other threads keep their
// powers. active() is false when that could not be arranged; a test then skips.
class WithoutPermissionOverride final
{
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride &) = delete;
    WithoutPermissionOverride &operator=(const WithoutPermissionOverride &) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = false;
    bool m_dropped = false;
    std::uint32_t m_savedEffective = 0;
};

} // namespace SorrelTesting
