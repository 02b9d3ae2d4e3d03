#include "core/TimeBoundedExecution.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

namespace SorrelCore::TimeBoundedExecution {

std::chrono::steady_clock::duration limitDuration(double seconds)
{
    const double limit = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 3.2e9);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(limit));
}

bool startDetached(std::function<void()> task)
{
    try {
        std::thread(std::move(task)).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

} // namespace SorrelCore::TimeBoundedExecution
