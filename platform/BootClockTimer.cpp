#include "platform/BootClockTimer.h"

#include <cstdint>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace SorrelPlatform {

BootClockTimer::BootClockTimer()
    : m_fd(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC))
{}

bool BootClockTimer::arm(std::chrono::nanoseconds delay)
{
    if (!valid())
        return false;
    // An all-zero value would disarm the timer instead of firing it.
    const auto nanoseconds = std::max<std::int64_t>(delay.count(), 1);
    itimerspec value{};
    value.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    value.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    return ::timerfd_settime(m_fd.get(), 0, &value, nullptr) == 0;
}

void BootClockTimer::disarm()
{
    if (!valid())
        return;
    const itimerspec value{};
    ::timerfd_settime(m_fd.get(), 0, &value, nullptr);
}

bool BootClockTimer::takeExpiry()
{
    if (!valid())
        return false;
    std::uint64_t expirations = 0;
    return ::read(m_fd.get(), &expirations, sizeof expirations) ==
               static_cast<ssize_t>(sizeof expirations) &&
           expirations > 0;
}

} // namespace SorrelPlatform
