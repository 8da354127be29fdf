// Allocation that never fails: every function returns a usable block or, when
// the C library refuses, prints one out-of-memory message on the standard
// error stream and exits with status 1. Blocks are released with free.
#pragma once

#include <cstddef>

namespace orv {

void *malloc_or_exit(size_t size);
void *calloc_or_exit(size_t count, size_t size);
void *realloc_or_exit(void *block, size_t size);
char *strdup_or_exit(const char *string);
char *strndup_or_exit(const char *string, size_t n);
void *memdup_or_exit(const void *source, size_t copy_size, size_t block_size);

// Prints "\n<name>: out of memory allocating SIZE bytes after a total of N
// bytes\n", N being the bytes the allocator holds, or without the total
// when the allocator cannot tell; then exits with status 1.
[[noreturn]] void report_allocation_failure(size_t size);

// Runs exit_cleanup_hook when it is set, then exit (status).
[[noreturn]] void exit_with_cleanup(int status);
extern void (*exit_cleanup_hook)(void);

// Stores NAME (not a copy) as the message prefix.
void set_allocation_program_name(const char *name);
extern const char *allocation_program_name;

}  // namespace orv
