#include "core/TimeBoundedExecution.h"

#include <system_error>
#include <thread>

namespace SorrelCore::TimeBoundedExecution {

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
