/*
 * Wraps the C library allocators so that each call either returns a block or ends the process. A
 * null result goes to report_allocation_failure, which prints the program-name prefix and the
 * requested size, adds moxit_allocated_bytes when that total is nonzero, and then calls
 * exit_with_cleanup. exit_with_cleanup runs exit_cleanup_hook, if one is set, before std::exit.
 * Zero sizes are raised to 1, so a null return always means the allocator refused. The string and
 * memory duplicators allocate through malloc_or_exit and so share the same failure path.
 */
#include "support/xalloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace orv {

const char *allocation_program_name = "";
void (*exit_cleanup_hook)(void) = nullptr;

void set_allocation_program_name(const char *name)
{
    allocation_program_name = name;
}

void exit_with_cleanup(int status)
{
    if (exit_cleanup_hook != nullptr)
        exit_cleanup_hook();
    std::exit(status);
}

void report_allocation_failure(size_t size)
{
    // An empty name, which is the default, also drops the ": " separator, so the message starts
    // directly with "out of memory".
    const char *separator = *allocation_program_name ? ": " : "";
    size_t total = moxit_allocated_bytes();
    if (total != 0)
        std::fprintf(stderr,
                     "\n%s%sout of memory allocating %zu bytes after a total of %zu bytes\n",
                     allocation_program_name, separator, size, total);
    else
        std::fprintf(stderr, "\n%s%sout of memory allocating %zu bytes\n", allocation_program_name,
                     separator, size);
    exit_with_cleanup(1);
}

void *malloc_or_exit(size_t size)
{
    // malloc may legitimately return null for a request of 0, so raising the size to 1 keeps null
    // meaning only failure.
    if (size == 0)
        size = 1;
    void *block = std::malloc(size);
    if (block == nullptr)
        report_allocation_failure(size);
    return block;
}

void *calloc_or_exit(size_t count, size_t size)
{
    if (count == 0 || size == 0)
        count = size = 1;
    void *block = std::calloc(count, size);
    size_t total;
    // The reported size is count times size, or SIZE_MAX when that product overflows; on 64 bits,
    // 2^33 blocks of 2^32 bytes report SIZE_MAX.
    if (block == nullptr)
        report_allocation_failure(__builtin_mul_overflow(count, size, &total) ? SIZE_MAX : total);
    return block;
}

void *realloc_or_exit(void *block, size_t size)
{
    if (size == 0)
        size = 1;
    // A null block takes the malloc branch, so this function also serves as the first allocation
    // of a growing buffer.
    void *result = block == nullptr ? std::malloc(size) : std::realloc(block, size);
    if (result == nullptr)
        report_allocation_failure(size);
    return result;
}

char *strdup_or_exit(const char *string)
{
    size_t length = std::strlen(string) + 1;
    return static_cast<char *>(std::memcpy(malloc_or_exit(length), string, length));
}

char *strndup_or_exit(const char *string, size_t n)
{
    size_t length = strnlen(string, n);
    char *copy = static_cast<char *>(malloc_or_exit(length + 1));
    std::memcpy(copy, string, length);
    copy[length] = '\0';
    return copy;
}

void *memdup_or_exit(const void *source, size_t copy_size, size_t block_size)
{
    char *block = static_cast<char *>(malloc_or_exit(block_size));
    // Bytes beyond copy_size are zeroed; copying 3 bytes into an 8-byte block leaves bytes 3 to 7
    // as 0.
    if (copy_size < block_size)
        std::memset(block + copy_size, 0, block_size - copy_size);
    std::memcpy(block, source, copy_size);
    return block;
}

}  // namespace orv
