// The reader's limits that keep a fuzz input cheap: the include depth of a
// self-including input and the text a line's expansions may push in
// traditional mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pxp/cpp_settings.h"

namespace orv {

// The deepest nesting at which a file holding the text's include
// directives, each naming the file itself, enters at most 8 files and at
// most 16 KiB of text in all (the file itself counted). Every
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
    constexpr size_t most_files = 8, most_text = size_t(16) << 10;
    unsigned depth = 1;
    // The files entered in all, and at the deepest level.
    size_t entered = 1, deepest = 1;
    while (directives != 0 && deepest * directives <= most_files) {
        size_t next = entered + deepest * directives;
        if (next > most_files || next * size > most_text)
            break;
        deepest *= directives;
        entered = next;
        depth++;
    }
    return depth;
}

// Sets the limits in SETTINGS for an input whose file holds TEXT: the
// include depth above, a logical line's expansions in traditional mode
// bounded at 64 KiB (scanning the reader's own bound of megabytes, in each
// file a self-include enters, costs a second under the sanitizers), and an
// outermost macro expansion at 64 Ki tokens (the reader's own bound of
// millions, reached by a few nested calls of a macro that doubles its
// argument, costs seconds).
inline void fuzz_limit_reader(cpp_settings *settings, const uint8_t *text, size_t size)
{
    settings->max_include_depth = fuzz_include_depth(text, size);
    settings->max_line_expansion = size_t(64) << 10;
    settings->max_expansion_tokens = uint32_t(1) << 16;
}

}  // namespace orv
