// The files a run has read, in a growing array.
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
};

file_identity *read_files = nullptr;
std::size_t read_count = 0;
std::size_t read_capacity = 0;

}  // namespace

void moxit_note_read_identity(std::uint64_t device, std::uint64_t inode)
{
    if (moxit_is_read_file(device, inode))
        return;
    if (read_count == read_capacity) {
        std::size_t capacity = read_capacity == 0 ? 16 : 2 * read_capacity;
        void *grown = std::realloc(read_files, capacity * sizeof *read_files);
        if (grown == nullptr)
            std::abort();
        read_files = static_cast<file_identity *>(grown);
        read_capacity = capacity;
    }
    read_files[read_count++] = {device, inode};
}

void moxit_note_read_file(const char *name)
{
    struct stat status;
    if (std::strcmp(name, "-") == 0 ? fstat(0, &status) == 0 : stat(name, &status) == 0)
        moxit_note_read_identity(status.st_dev, status.st_ino);
}

bool moxit_is_read_file(std::uint64_t device, std::uint64_t inode)
{
    for (std::size_t i = 0; i < read_count; i++)
        if (read_files[i].device == device && read_files[i].inode == inode)
            return true;
    return false;
}

void moxit_forget_read_files()
{
    std::free(read_files);
    read_files = nullptr;
    read_count = read_capacity = 0;
}

}  // namespace orv
