// The program's global operator new and delete. An object made with new is
// allocated like every other block of the program (malloc_or_exit: an
// exhausted heap ends the run with the one out-of-memory message), and the
// C++ runtime's own operator new, which throws and so brings the runtime's
// exception support and its name demangler into every program (with their
// start-up relocations), is not linked. The nothrow forms return null as the
// language requires.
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
