// The quoted option lists handed to later stages: each option in single
// quotes, a quote inside an option written as '\'' .
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "options/option_apply.h"
#include "support/xalloc.h"

namespace orv {

char **split_quoted_options(const char *text, obstack *ob, uint32_t *count)
{
    // The words point into this copy, which lives on the option obstack.
    char *copy = concat_on_option_obstack(text, nullptr);
    uint32_t n = 0;
    char *p = copy;
    while (*p != '\0') {
        if (*p != '\'') {
            p++;
            continue;
        }
        // A word: from after the opening quote to the closing quote, with
        // each '\'' standing for one quote, copied down in place.
        char *word = ++p;
        char *out = p;
        for (;;) {
            if (*p == '\0')
                fatal_error(UNKNOWN_LOCATION, "malformed %<HUBLINK_ORV_OPTIONS%>");
            if (std::strncmp(p, "'\\''", 4) == 0) {
                *out++ = '\'';
                p += 4;
                continue;
            }
            if (*p == '\'')
                break;
            *out++ = *p++;
        }
        p++;
        *out = '\0';
        obstack_grow(ob, &word, sizeof word);
        n++;
    }
    char *end = nullptr;
    obstack_grow(ob, &end, sizeof end);
    *count = n;
    return static_cast<char **>(obstack_finish(ob));
}

void quote_options_for_assembler(const char *text, obstack *ob)
{
    obstack words;
    obstack_setup(&words, 0, 0, malloc_or_exit, std::free);
    uint32_t count;
    char **list = split_quoted_options(text, &words, &count);
    for (uint32_t i = 0; i < count; i++) {
        static const char prefix[] = " '-Xassembler' '";
        obstack_grow(ob, prefix, sizeof prefix - 1);
        for (const char *c = list[i]; *c != '\0'; c++) {
            if (*c == '\'')
                obstack_grow(ob, "'\\''", 4);
            else
                obstack_1grow(ob, *c);
        }
        obstack_1grow(ob, '\'');
    }
    obstack_release_to(&words, nullptr);
}

}  // namespace orv
