// The number of descriptors the process has open, for tests that a path
// closes what it opened; -1 when the process's descriptor list cannot be
// read.
#pragma once

#include <dirent.h>
#include <time.h>

namespace orv::test {

inline int open_descriptors()
{
    DIR *listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(listing))
        count += entry->d_name[0] != '.';
    closedir(listing);
    return count;
}

// The number of descriptors open once it is EXPECTED, or after a second of
// counting again: another thread of the process (libFuzzer's, reporting a
// finding it then ends the process for) may hold one for a moment, and only
// a count that stays off is the path's.
inline int open_descriptors_settled(int expected)
{
    int count = open_descriptors();
    for (int tries = 0; count != expected && tries < 100; tries++) {
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        count = open_descriptors();
    }
    return count;
}

}  // namespace orv::test
