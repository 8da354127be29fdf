// The include depth that keeps a self-including fuzz input cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// The deepest nesting at which a file holding the text's include
// directives, each naming the file itself, enters at most 8 files. Every
// include directive spells "include" or "import" once its lines are
// spliced (a backslash, or the trigraph for one, with white space before
// the new-line): directive names are never made by macros.
inline unsigned fuzz_include_depth(const uint8_t *text, size_t size)
{
    std::string spliced;
    for (size_t i = 0; i < size; i++) {
        size_t after = text[i] == '\\' ? i + 1
                       : i + 2 < size && text[i] == '?' && text[i + 1] == '?' && text[i + 2] == '/'
                           ? i + 3
                           : size;
        while (after < size && (text[after] == ' ' || text[after] == '\t' || text[after] == '\f' ||
                                text[after] == '\v'))
            after++;
        if (after < size && (text[after] == '\n' || text[after] == '\r')) {
            i = after + (text[after] == '\r' && after + 1 < size && text[after + 1] == '\n');
            continue;
        }
        spliced += char(text[i]);
    }
    size_t directives = 0;
    for (const char *word : {"include", "import"}) {
        std::string_view rest(spliced);
        for (size_t at; (at = rest.find(word)) != std::string_view::npos;
             rest.remove_prefix(at + 1))
            directives++;
    }
    unsigned depth = 1;
    for (size_t files = directives; depth < 8 && files * directives <= 8; depth++)
        files *= directives;
    return depth;
}

}  // namespace orv
