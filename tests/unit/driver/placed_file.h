// Stands in for a stage that puts an output in place: writes the file and
// tells the run so (platform/placed_outputs.h), as the stages' output
// writing does, so that a failure of the run removes it.
#pragma once

#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/placed_outputs.h"

namespace orv::test {

// Tells that the file at PATH, as it stands now, was put in place.
inline void tell_placed(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    moxit_tell_placed_output(fd);
    close(fd);
}

// Writes TEXT as the file PATH and tells that it was put in place.
inline void write_placed(const std::string &path, const std::string &text)
{
    std::ofstream(path) << text;
    tell_placed(path);
}

}  // namespace orv::test
