#pragma once

#include <cstddef>

namespace SorrelPlatform {

// Has the C library's allocator grow its heaps in large steps. A scan of a huge folder makes
// hundreds of thousands of small objects on several threads at once; heaps grown a little at a
// time make every step take the process's memory-map lock, which each first touch of a fresh
// page needs too, and the threads queue on it. Reserve that is never touched costs no memory.
// Called once, early in main; does nothing where the allocator has no such setting.
void growHeapsInLargeSteps();

// Writes to every page of freshly allocated, not yet used memory on up to `threads` threads, so
// that the system provides its pages side by side instead of one at a time as the memory is
// first filled (tens of milliseconds for the tens of megabytes of a huge folder's items). The
// bytes' values are left undefined: call it before anything is built in the memory.
void touchPagesInParallel(void *memory, std::size_t bytes, unsigned threads);

} // namespace SorrelPlatform
