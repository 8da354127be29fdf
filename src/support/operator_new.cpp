// The program's global operator new and delete. An object made with new is
// allocated like every other block of the program (malloc_or_exit: an
// exhausted heap ends the run with the one out-of-memory message), and the
// C++ runtime's own operator new, which throws and so brings the runtime's
// exception support and its name demangler into every program (with their
// start-up relocations), is not linked. The nothrow forms return null as the
// language requires. The forms for over-aligned types are here too: the C++
// library's allocators name them whatever the type's alignment, and an
// unoptimised build keeps those references.
#include <cstdlib>
#include <new>

#include "support/xalloc.h"

void *operator new(std::size_t size)
{
    return orv::malloc_or_exit(size);
}

void *operator new[](std::size_t size)
{
    return orv::malloc_or_exit(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void *block) noexcept
{
    std::free(block);
}

void operator delete[](void *block) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void *block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete(void *block, const std::nothrow_t &) noexcept
{
    std::free(block);
}

void operator delete[](void *block, const std::nothrow_t &) noexcept
{
    std::free(block);
}

// An over-aligned block: the size rounded up to a multiple of the alignment,
// as aligned_alloc asks; null when the C library refuses.
static void *aligned_block(std::size_t size, std::align_val_t alignment) noexcept
{
    std::size_t align = static_cast<std::size_t>(alignment);
    std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
    return rounded < size ? nullptr : std::aligned_alloc(align, rounded);
}

void *operator new(std::size_t size, std::align_val_t alignment)
{
    void *block = aligned_block(size, alignment);
    if (block == nullptr)
        orv::report_allocation_failure(size);
    return block;
}

void *operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return aligned_block(size, alignment);
}

void *operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    return aligned_block(size, alignment);
}

void operator delete(void *block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void *block, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete[](void *block, std::size_t, std::align_val_t) noexcept
{
    std::free(block);
}

void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept
{
    std::free(block);
}

void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept
{
    std::free(block);
}
