#pragma once

#include "platform/UniqueFd.h"

#include <chrono>

namespace SorrelPlatform {

// A one-shot timer on the clock that keeps counting while the computer is suspended
// (CLOCK_BOOTTIME), so that a wait that spans a system sleep ends as soon as the computer wakes
// past its end. The timer is a descriptor that becomes readable when it expires, for an event
// loop to watch. Not thread-safe; use it from one thread.
class BootClockTimer final
{
public:
    // Creates the descriptor, disarmed. valid() tells whether the system gave one.
    BootClockTimer();

    bool valid() const { return m_fd.valid(); }
    // Readable once the timer has expired; -1 when invalid.
    int fd() const { return m_fd.get(); }

    // Arms the timer to expire once, `delay` from now, replacing any earlier arming and dropping
    // an expiry not yet taken; a zero or negative delay expires at once. Returns false when the
    // timer is invalid or refuses.
    bool arm(std::chrono::nanoseconds delay);
    // Stops the timer and drops an expiry not yet taken.
    void disarm();

    // Consumes a pending expiry: true when the timer has expired since the last call. Never
    // blocks.
    bool takeExpiry();

private:
    UniqueFd m_fd;
};

} // namespace SorrelPlatform
