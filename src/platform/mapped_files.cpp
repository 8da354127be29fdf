#include "platform/mapped_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace orv {

namespace {

// A mapping made by moxit_map_file: its start and length.
struct mapping {
    mapping *next;
    void *start;
    std::size_t length;
};

mapping *mappings;

std::size_t round_to_pages(std::size_t size)
{
    std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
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
    *record = {mappings, start, length};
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

}  // namespace orv
