/*
 * Lowers the calling thread's effective capabilities in the constructor and puts the saved ones
 * back in the destructor; the permitted set stays untouched, which is what lets the bits be raised
 * again.
 */
#include "testing/WithoutPermissionOverride.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace SorrelTesting {

namespace {

constexpr std::uint32_t overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool readCapabilities(__user_cap_header_struct &header, __user_cap_data_struct (&data)[2])
{
    header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

} // namespace

WithoutPermissionOverride::WithoutPermissionOverride()
{
    if (geteuid() != 0) {
        m_active = true;
        return;
    }
    __user_cap_header_struct header;
    __user_cap_data_struct data[2];
    if (!readCapabilities(header, data))
        return;
    m_savedEffective = data[0].effective;
    // Both capabilities are numbered below 32, so their bits lie in the first of the two data
    // words.
    data[0].effective &= ~overrides;
    m_dropped = syscall(SYS_capset, &header, data) == 0;
    m_active = m_dropped;
}

WithoutPermissionOverride::~WithoutPermissionOverride()
{
    if (!m_dropped)
        return;
    __user_cap_header_struct header;
    __user_cap_data_struct data[2];
    // Read afresh, so that only the effective word changes.
    if (readCapabilities(header, data)) {
        data[0].effective = m_savedEffective;
        syscall(SYS_capset, &header, data);
    }
}

} // namespace SorrelTesting
