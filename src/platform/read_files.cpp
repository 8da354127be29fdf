// The files a run has read, in an open-addressing hash set of device and
// inode pairs (linear probing; the table doubles before it is half full).
#include "platform/read_files.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

struct file_identity {
    std::uint64_t device;
    std::uint64_t inode;
    bool used;
};

file_identity *read_files = nullptr;
std::size_t read_count = 0;
std::size_t read_capacity = 0;  // a power of two, or 0

std::size_t identity_hash(std::uint64_t device, std::uint64_t inode)
{
    std::uint64_t h = (inode ^ (device * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u;
    return std::size_t(h ^ (h >> 31));
}

// The slot that holds DEVICE and INODE, or the empty one where they belong.
file_identity *slot_of(std::uint64_t device, std::uint64_t inode)
{
    std::size_t mask = read_capacity - 1;
    for (std::size_t i = identity_hash(device, inode) & mask;; i = (i + 1) & mask) {
        file_identity *slot = &read_files[i];
        if (!slot->used || (slot->device == device && slot->inode == inode))
            return slot;
    }
}

void grow()
{
    file_identity *old = read_files;
    std::size_t old_capacity = read_capacity;
    read_capacity = old_capacity == 0 ? 64 : 2 * old_capacity;
    read_files = static_cast<file_identity *>(std::calloc(read_capacity, sizeof *read_files));
    if (read_files == nullptr)
        std::abort();
    for (std::size_t i = 0; i < old_capacity; i++)
        if (old[i].used)
            *slot_of(old[i].device, old[i].inode) = old[i];
    std::free(old);
}

}  // namespace

void moxit_note_read_identity(std::uint64_t device, std::uint64_t inode)
{
    if (2 * (read_count + 1) > read_capacity)
        grow();
    file_identity *slot = slot_of(device, inode);
    if (slot->used)
        return;
    *slot = {device, inode, true};
    read_count++;
}

void moxit_note_read_file(const char *name)
{
    struct stat status;
    if (std::strcmp(name, "-") == 0 ? fstat(0, &status) == 0 : stat(name, &status) == 0)
        moxit_note_read_identity(status.st_dev, status.st_ino);
}

bool moxit_is_read_file(std::uint64_t device, std::uint64_t inode)
{
    return read_count != 0 && slot_of(device, inode)->used;
}

void moxit_forget_read_files()
{
    std::free(read_files);
    read_files = nullptr;
    read_count = read_capacity = 0;
}

}  // namespace orv
