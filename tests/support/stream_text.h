// What a writer puts on a stdio stream, as a string: the stream is a
// memory stream made for the call and closed after it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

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

}  // namespace orv::test
