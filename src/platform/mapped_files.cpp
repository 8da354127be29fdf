#include "platform/mapped_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace orv {

namespace {

// A mapping made by moxit_map_file: its start, its length and the length
// of its first part, the file's pages.
struct mapping {
    mapping *next;
    void *start;
    std::size_t length;
    std::size_t file_length;
};

mapping *mappings;

std::size_t page_size()
{
    return std::size_t(sysconf(_SC_PAGESIZE));
}

std::size_t round_to_pages(std::size_t size)
{
    return (size + page_size() - 1) / page_size() * page_size();
}

}  // namespace

unsigned char *moxit_map_file(int fd, std::size_t size, std::size_t padding)
{
    if (size == 0 || size > SIZE_MAX - padding) {
        errno = EINVAL;
        return nullptr;
    }
    auto *record = static_cast<mapping *>(std::malloc(sizeof(mapping)));
    if (record == nullptr)
        return nullptr;
    // Anonymous zero pages for the whole block, then the file over its
    // first pages: the bytes past the file's end in its last page are zero
    // too, and a private mapping takes writes as copies.
    std::size_t length = round_to_pages(size + padding);
    void *start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        std::free(record);
        return nullptr;
    }
    if (mmap(start, round_to_pages(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) ==
        MAP_FAILED) {
        int error = errno;
        munmap(start, length);
        std::free(record);
        errno = error;
        return nullptr;
    }
    *record = {mappings, start, length, round_to_pages(size)};
    mappings = record;
    return static_cast<unsigned char *>(start);
}

bool moxit_unmap_file(const void *start)
{
    for (mapping **link = &mappings; *link != nullptr; link = &(*link)->next) {
        mapping *found = *link;
        if (found->start != start)
            continue;
        munmap(found->start, found->length);
        *link = found->next;
        std::free(found);
        return true;
    }
    return false;
}

bool moxit_release_mapped_pages(const void *from, const void *to)
{
    auto first = reinterpret_cast<std::uintptr_t>(from),
         last = reinterpret_cast<std::uintptr_t>(to);
    for (const mapping *found = mappings; found != nullptr; found = found->next) {
        auto start = reinterpret_cast<std::uintptr_t>(found->start);
        if (first < start || last < first || last > start + found->file_length)
            continue;
        // Whole pages only: the first one that starts at or after FROM, up
        // to the last one that ends at or before TO.
        std::uintptr_t low = (first - start + page_size() - 1) / page_size() * page_size();
        std::uintptr_t high = (last - start) / page_size() * page_size();
        if (high > low)
            madvise(reinterpret_cast<void *>(start + low), high - low, MADV_DONTNEED);
        return true;
    }
    return false;
}

}  // namespace orv
