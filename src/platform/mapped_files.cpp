#include "platform/mapped_files.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

// A mapping made by moxit_map_file: its start, its length and the length
// of its first part, the file's pages; the block's own descriptor of the
// file and the file's status once mapped, to tell whether it changed since.
struct mapping {
    mapping *next;
    void *start;
    std::size_t length;
    std::size_t file_length;
    int fd;
    struct stat status;
    // A read met a page that could not be read (set by the bus-error
    // handler).
    volatile std::sig_atomic_t missing;
};

// The bus-error handler walks the list: a read of a block, the only thing
// that faults, never happens while the list changes.
mapping *mappings;
volatile std::sig_atomic_t missing_page_note;
std::size_t host_page_size;
struct sigaction previous_bus_action;
bool bus_handler_installed;

std::size_t page_size()
{
    if (host_page_size == 0)
        host_page_size = std::size_t(sysconf(_SC_PAGESIZE));
    return host_page_size;
}

std::size_t round_to_pages(std::size_t size)
{
    return (size + page_size() - 1) / page_size() * page_size();
}

// A read of a file page past the file's end (the file was cut short after
// it was mapped), or of one the kernel could not read, raises SIGBUS.
// Inside a block of ours the page becomes one of new-lines, so that every
// scan for a line's end stops in it, the block is marked and the read goes
// on; any other bus error is left to what was there before.
void on_bus_error(int, siginfo_t *info, void *)
{
    auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (mapping *found = mappings; found != nullptr; found = found->next) {
        auto start = reinterpret_cast<std::uintptr_t>(found->start);
        if (address < start || address - start >= found->file_length)
            continue;
        std::uintptr_t page = address - (address - start) % host_page_size;
        void *fresh = mmap(reinterpret_cast<void *>(page), host_page_size, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (fresh == MAP_FAILED)
            break;
        std::memset(fresh, '\n', host_page_size);
        found->missing = 1;
        missing_page_note = 1;
        return;
    }
    // The faulting read runs again and meets the earlier action.
    sigaction(SIGBUS, &previous_bus_action, nullptr);
}

bool install_bus_handler()
{
    if (bus_handler_installed)
        return true;
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGBUS, &action, &previous_bus_action) != 0)
        return false;
    bus_handler_installed = true;
    return true;
}

mapping *find_mapping(const void *start)
{
    for (mapping *found = mappings; found != nullptr; found = found->next)
        if (found->start == start)
            return found;
    return nullptr;
}

bool same_time(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

unsigned char *moxit_map_file(int fd, std::size_t size, std::size_t padding)
{
    if (size == 0 || size > SIZE_MAX - padding) {
        errno = EINVAL;
        return nullptr;
    }
    if (!install_bus_handler())
        return nullptr;
    auto *record = static_cast<mapping *>(std::malloc(sizeof(mapping)));
    if (record == nullptr)
        return nullptr;
    record->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (record->fd == -1) {
        std::free(record);
        return nullptr;
    }
    // A hole read through a mapping takes a page of a memory file system
    // (tmpfs gives it one whatever the mapping's protection), which may
    // fill it; such a file is read with read() instead.
    struct stat before;
    const bool status_known = fstat(record->fd, &before) == 0;
    if (!status_known || uint64_t(before.st_blocks) * 512 < uint64_t(size)) {
        const int error = status_known ? EINVAL : errno;
        close(record->fd);
        std::free(record);
        errno = error;
        return nullptr;
    }
    // Anonymous zero pages for the whole block, then the file over its
    // first pages: the bytes past the file's end in its last page are zero
    // too, and a private mapping takes writes as copies.
    std::size_t length = round_to_pages(size + padding);
    void *start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED ||
        mmap(start, round_to_pages(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) ==
            MAP_FAILED ||
        fstat(record->fd, &record->status) != 0) {
        int error = errno;
        if (start != MAP_FAILED)
            munmap(start, length);
        close(record->fd);
        std::free(record);
        errno = error;
        return nullptr;
    }
    record->next = mappings;
    record->start = start;
    record->length = length;
    record->file_length = round_to_pages(size);
    record->missing = 0;
    mappings = record;
    return static_cast<unsigned char *>(start);
}

bool moxit_unmap_file(const void *start)
{
    for (mapping **link = &mappings; *link != nullptr; link = &(*link)->next) {
        mapping *found = *link;
        if (found->start != start)
            continue;
        *link = found->next;
        munmap(found->start, found->length);
        close(found->fd);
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
        // to the last one that ends at or before TO. Pages that stand in
        // for missing ones are kept: given up, they would read as zeros.
        std::uintptr_t low = (first - start + page_size() - 1) / page_size() * page_size();
        std::uintptr_t high = (last - start) / page_size() * page_size();
        if (high > low && !found->missing)
            madvise(reinterpret_cast<void *>(start + low), high - low, MADV_DONTNEED);
        return true;
    }
    return false;
}

moxit_mapped_text moxit_mapped_file_text(const void *start)
{
    const mapping *found = find_mapping(start);
    if (found == nullptr)
        return MOXIT_TEXT_KEPT;
    // The status-change time is left out: a link made or removed, a new
    // mode or owner, or a rename over the name moves it, and none of them
    // changes the text of the open file.
    struct stat now;
    if (fstat(found->fd, &now) != 0 || now.st_size != found->status.st_size ||
        !same_time(now.st_mtim, found->status.st_mtim))
        return MOXIT_TEXT_CHANGED;
    if (found->missing) {
        errno = EIO;
        return MOXIT_TEXT_UNREADABLE;
    }
    return MOXIT_TEXT_KEPT;
}

bool moxit_take_missing_page_note()
{
    if (!missing_page_note)
        return false;
    missing_page_note = 0;
    return true;
}

}  // namespace orv
