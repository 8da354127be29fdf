// Marking bytes that are allocated but not handed out, so that the address
// sanitizer reports a write to them where it happens: the unreserved room of
// pool buffers and the room of the traditional output past what its writers
// asked for. Without the sanitizer the marks cost nothing.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_POISONING 1
#endif
#endif
#ifdef ORV_POISONING
#include <sanitizer/asan_interface.h>
#endif

namespace orv {

inline void poison_bytes(const void *start, size_t size)
{
#ifdef ORV_POISONING
    ASAN_POISON_MEMORY_REGION(start, size);
#else
    (void)start;
    (void)size;
#endif
}

inline void unpoison_bytes(const void *start, size_t size)
{
#ifdef ORV_POISONING
    ASAN_UNPOISON_MEMORY_REGION(start, size);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace orv
