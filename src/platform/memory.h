// The process's memory: what the C library's allocator holds, and pages
// asked of the system ahead of their first use.
#pragma once

#include <cstddef>

namespace orv {

// The bytes the C library's allocator holds for the process (in use, in its
// arenas and in separately mapped blocks), for the total named in the
// out-of-memory report; 0 when the allocator cannot tell.
std::size_t moxit_allocated_bytes();

// Asks the system for the pages that lie wholly inside the SIZE bytes at
// BLOCK, writable, in one call, instead of one fault each as they are first
// touched (a fault is dear where the system is a virtual machine's); the
// bytes are unchanged. Does nothing where the system cannot.
void moxit_prefault(void *block, std::size_t size);

}  // namespace orv
