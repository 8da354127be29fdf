// The reader's limits that keep a fuzz input cheap: the include depth of a
// self-including input, the files an input may enter in all, and the text a
// line's expansions may push in traditional mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "locations/line_map.h"
#include "pxp/cpp_hooks.h"
#include "pxp/cpp_settings.h"
#include "pxp/pxp.h"
#include "support/chartab.h"

namespace orv {

// The files a fuzz input may enter, its own file counted.
constexpr size_t fuzz_most_files = 8;

// The deepest nesting at which a file holding the text's include
// directives, each naming the file itself, enters at most 8 files and at
// most 16 KiB of text in all (the file itself counted). Every
// include directive spells "include" or "import" once its lines are
// spliced (a backslash, or the trigraph for one, with the reader's blanks,
// NUL among them, before the new-line): directive names are never made by
// macros. This only shapes the nesting; fuzz_bound_includes is what bounds
// the files entered.
inline unsigned fuzz_include_depth(const uint8_t *text, size_t size)
{
    std::string spliced;
    for (size_t i = 0; i < size; i++) {
        size_t after = text[i] == '\\' ? i + 1
                       : i + 2 < size && text[i] == '?' && text[i + 1] == '?' && text[i + 2] == '/'
                           ? i + 3
                           : size;
        while (after < size && char_is_nvspace(text[after]))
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
    constexpr size_t most_text = size_t(16) << 10;
    unsigned depth = 1;
    // The files entered in all, and at the deepest level.
    size_t entered = 1, deepest = 1;
    while (directives != 0 && deepest * directives <= fuzz_most_files) {
        size_t next = entered + deepest * directives;
        if (next > fuzz_most_files || next * size > most_text)
            break;
        deepest *= directives;
        entered = next;
        depth++;
    }
    return depth;
}

// Sets the limits in SETTINGS for an input whose file holds TEXT: the
// include depth above, a logical line's expansions in traditional mode
// bounded at 16 KiB (scanning the reader's own bound of megabytes, in each
// file a self-include enters, costs a second under the sanitizers), and an
// outermost macro expansion at 16 Ki tokens (the reader's own bound of
// millions, reached by a few nested calls of a macro that doubles its
// argument, costs seconds). Both bounds are still reached and end the
// expansion as the reader's own do; at four times as much, the inputs that
// reach them took most of a run's time (0.3 to 0.9 s each).
inline void fuzz_limit_reader(cpp_settings *settings, const uint8_t *text, size_t size)
{
    settings->max_include_depth = fuzz_include_depth(text, size);
    settings->max_line_expansion = size_t(16) << 10;
    settings->max_expansion_tokens = uint32_t(1) << 14;
}

// The include directives the current input may still carry out, and the
// include hook that the counting hook passes each directive on to.
inline size_t fuzz_includes_left;
inline decltype(cpp_client_hooks::include) fuzz_next_include_hook;

inline void fuzz_count_include(cpp_session *reader, location_t location,
                               const unsigned char *directive, const char *header, int angled,
                               const lexed_token **comments)
{
    if (fuzz_next_include_hook != nullptr)
        fuzz_next_include_hook(reader, location, directive, header, angled, comments);
    // The reader asks its hook before it enters the file, and reads the
    // depth limit afresh at each directive: with none left, every later
    // directive is refused as too deep.
    if (--fuzz_includes_left == 0)
        cpp_session_settings(reader)->max_include_depth = 0;
}

// Bounds the files READER enters at fuzz_most_files in all, however the input
// spells its include directives (a spelling the estimate of the depth
// above misses, such as a universal character name in the directive's
// name, would otherwise make the work exponential in the depth). Call it
// after the client's own hooks are set: the include hook set then is still
// called.
inline void fuzz_bound_includes(cpp_session *reader)
{
    cpp_client_hooks *hooks = cpp_session_hooks(reader);
    fuzz_next_include_hook = hooks->include;
    hooks->include = fuzz_count_include;
    fuzz_includes_left = fuzz_most_files - 1;
}

}  // namespace orv
