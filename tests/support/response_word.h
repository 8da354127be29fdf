// A name written into a response file as one word, whatever it holds: each
// whitespace byte, '\\', '\'' and '"' is escaped by '\\', which is how the
// response file reader (support/argv.h) takes a byte literally. Tests write
// their scratch folder's paths so, since TMPDIR may hold a blank.
#pragma once

#include <cstring>
#include <string>

namespace orv::test {

inline std::string response_word(const std::string &name)
{
    std::string word;
    for (char c : name) {
        if (c != '\0' && std::strchr(" \t\n\r\f\v\\'\"", c) != nullptr)
            word += '\\';
        word += c;
    }
    return word;
}

}  // namespace orv::test
