#pragma once

#include <exception>

namespace SorrelCore {

// Raised by the scan categories, the size routines, the malware scanner, the archive
// engine's candidate search, the file organiser and the storage map when asked to stop.
class ScanCancelledError final : public std::exception
{
public:
    const char *what() const noexcept override { return "ScanCancelledError"; }
};

// The standard cancellation error: raised by the duplicate, photo, inventory and leftover
// engines when their stop token is triggered.
class CancellationError final : public std::exception
{
public:
    const char *what() const noexcept override { return "CancellationError"; }
};

// Raised by work that needs a thread of its own when the system would not start one (it is out
// of threads or memory).
class ThreadStartError final : public std::exception
{
public:
    const char *what() const noexcept override { return "ThreadStartError"; }
};

} // namespace SorrelCore
