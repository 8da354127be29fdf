// What a writer puts on a stdio stream, as a string: the stream is a
// memory stream made for the call and closed after it. What a non-blocking
// descriptor (a pipe's reading end) holds now, read without waiting.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>

namespace orv::test {

inline std::string stream_text(const std::function<void(std::FILE *)> &write)
{
    char *text = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&text, &size);
    write(stream);
    std::fclose(stream);
    std::string result(text, size);
    std::free(text);
    return result;
}

inline std::string available_text(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(count));
    return text;
}

}  // namespace orv::test
