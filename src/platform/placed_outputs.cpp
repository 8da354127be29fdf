// The channel on which children tell the outputs they put in place.
#include "platform/placed_outputs.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/descriptor_io.h"
#include "platform/fatal_signals.h"

namespace orv {
namespace {

const char kVariable[] = "MOXIT_PLACED_OUTPUTS";

// One identity, written whole in one write (far below PIPE_BUF).
struct placed_record {
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t change_time;  // nanoseconds since the epoch
};

// This process's end of its own channel, and what has been read from it.
// A child that tells more than the table holds leaves the rest untold.
constexpr int kRecords = 256;
int channel_read = -1;
placed_record told[kRecords];
int told_count = 0;

// Reads what the channel holds into the table. Neither allocates nor takes a
// lock; the fatal signals wait, so that a handler never reads half a table.
void take_told()
{
    if (channel_read < 0)
        return;
    moxit_fatal_signals_blocked blocked;
    placed_record record;
    while (moxit_read(channel_read, &record, sizeof record) == ssize_t(sizeof record))
        if (told_count < kRecords)
            told[told_count++] = record;
}

// The channel the environment names, checked to be that pipe; else -1.
int named_channel()
{
    const char *text = std::getenv(kVariable);
    int fd;
    std::uint64_t device, inode;
    if (text == nullptr ||
        std::sscanf(text, "%d:%" SCNu64 ":%" SCNu64, &fd, &device, &inode) != 3 || fd < 0)
        return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode) ||
        std::uint64_t(status.st_dev) != device || std::uint64_t(status.st_ino) != inode)
        return -1;
    return fd;
}

}  // namespace

bool moxit_open_placed_outputs()
{
    if (channel_read >= 0)
        return true;
    int ends[2];
    // Neither end waits: a full channel loses a record rather than stopping
    // a child, and the reader takes what there is.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct stat status;
    char value[64];
    // The write end goes to the children.
    if (fcntl(ends[1], F_SETFD, 0) != 0 || fstat(ends[1], &status) != 0 ||
        std::snprintf(value, sizeof value, "%d:%" PRIu64 ":%" PRIu64, ends[1],
                      std::uint64_t(status.st_dev), std::uint64_t(status.st_ino)) < 0 ||
        setenv(kVariable, value, 1) != 0) {
        int saved = errno;
        moxit_close(ends[0]);
        moxit_close(ends[1]);
        errno = saved;
        return false;
    }
    channel_read = ends[0];
    return true;
}

void moxit_tell_placed_output(int fd)
{
    int channel = named_channel();
    struct stat status;
    if (channel < 0 || fstat(fd, &status) != 0)
        return;
    placed_record record = {std::uint64_t(status.st_dev), std::uint64_t(status.st_ino),
                            std::int64_t(status.st_ctim.tv_sec) * 1000000000 +
                                status.st_ctim.tv_nsec};
    moxit_write(channel, &record, sizeof record);
}

bool moxit_was_placed(const moxit_stat_record &status)
{
    take_told();
    for (int i = 0; i < told_count; i++)
        if (told[i].device == status.device && told[i].inode == status.inode &&
            told[i].change_time == status.change_time)
            return true;
    return false;
}

void moxit_forget_placed_outputs()
{
    take_told();
    told_count = 0;
}

}  // namespace orv
