// The number of descriptors the process has open, for tests that a path
// closes what it opened; -1 when the process's descriptor list cannot be
// read.
#pragma once

#include <dirent.h>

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

}  // namespace orv::test
