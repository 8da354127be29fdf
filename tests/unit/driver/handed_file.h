// Stands in for a stage under the driver writing an output: the text goes
// into the file the driver handed for the name (platform/handed_outputs.h),
// which the driver puts in place once the commands have ended well, or to
// the name itself where nothing was handed.
#pragma once

#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/handed_outputs.h"

namespace orv::test {

inline void write_output(const std::string &path, const std::string &text)
{
    int fd = moxit_handed_descriptor(path.c_str());
    if (fd < 0) {
        std::ofstream(path) << text;
        return;
    }
    if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size()))
        std::abort();
}

}  // namespace orv::test
