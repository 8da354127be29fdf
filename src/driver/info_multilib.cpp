// Implements driver/info_output.h.
// The multilib listing of -print-multi-lib: which directory serves which
// combination of options, one line per multilib.
#include <cstdio>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/info_output.h"
#include "driver/multilib.h"
#include "driver/run_state.h"
#include "support/paths.h"

namespace orv {

static const char *text_or_empty(const char *text)
{
    return text != nullptr ? text : "";
}

// The blank-separated words of [*CURSOR, END) one by one: the next word's
// start and length, or false when none is left. Empty words (two blanks in a
// row) are passed over.
static bool next_word(const char **cursor, const char *end, const char **word, size_t *length)
{
    const char *p = *cursor;
    while (p < end && *p == ' ')
        p++;
    if (p == end)
        return false;
    const char *start = p;
    while (p < end && *p != ' ')
        p++;
    *word = start;
    *length = static_cast<size_t>(p - start);
    *cursor = p;
    return true;
}

// Whether the word TEXT (LENGTH bytes) is one of the words of [OPTIONS,
// OPTIONS_END). A leading '!' is part of both texts.
static bool has_option(const char *options, const char *options_end, const char *text,
                       size_t length)
{
    const char *word;
    size_t word_length;
    for (const char *q = options; next_word(&q, options_end, &word, &word_length);)
        if (word_length == length && std::strncmp(word, text, length) == 0)
            return true;
    return false;
}

// Whether some rule of the exclusions text removes the entry with the
// options [OPTIONS, OPTIONS_END): a rule does when each of its options is one
// of the entry's or a default option.
static bool excluded_entry(const run_state &run, const char *options, const char *options_end)
{
    const char *exclusions = text_or_empty(run.named_specs.spec_text_multilib_exclusions);
    for (const char *p = exclusions; *p != '\0';) {
        if (*p == '\n') {
            p++;
            continue;
        }
        const char *rule_end = std::strchr(p, ';');
        if (rule_end == nullptr)
            fatal_error(UNKNOWN_LOCATION, "multilib exclusion %qs is invalid", exclusions);
        bool all_match = true;
        const char *word;
        size_t length;
        for (const char *q = p; all_match && next_word(&q, rule_end, &word, &length);)
            all_match = has_option(options, options_end, word, length) ||
                        is_default_option(run.specs, word, static_cast<int>(length));
        if (all_match)
            return true;
        p = rule_end + 1;
    }
    return false;
}

// "DIR;" (the directory up to its first ':'), "@OPTION" for each option not
// marked '!', "@WORD" for each word of the `multilib_extra` spec, newline.
static void print_multilib_line(const run_state &run, const char *directory,
                                size_t directory_length, const char *options,
                                const char *options_end)
{
    const char *colon = static_cast<const char *>(std::memchr(directory, ':', directory_length));
    if (colon != nullptr)
        directory_length = static_cast<size_t>(colon - directory);
    std::fwrite(directory, 1, directory_length, stdout);
    std::putchar(';');
    const char *word;
    size_t length;
    for (const char *q = options; next_word(&q, options_end, &word, &length);) {
        if (word[0] == '!')
            continue;
        std::putchar('@');
        std::fwrite(word, 1, length, stdout);
    }
    const char *extra = text_or_empty(run.named_specs.spec_text_multilib_extra);
    for (const char *q = extra; next_word(&q, extra + std::strlen(extra), &word, &length);) {
        std::putchar('@');
        std::fwrite(word, 1, length, stdout);
    }
    std::putchar('\n');
}

void print_multilib_listing(const run_state &run)
{
    const char *select = text_or_empty(run.named_specs.spec_text_multilib);
    // The directory of the last entry that was neither hidden nor excluded.
    const char *last_directory = nullptr;
    size_t last_length = 0;

    for (const char *p = select; *p != '\0';) {
        if (*p == '\n') {
            p++;
            continue;
        }
        const char *directory = p;
        const char *blank = std::strchr(p, ' ');
        const char *entry_end = blank != nullptr ? std::strchr(blank, ';') : nullptr;
        if (entry_end == nullptr)
            fatal_error(UNKNOWN_LOCATION, "multilib select %qs is invalid", select);
        size_t directory_length = static_cast<size_t>(blank - directory);
        const char *options = blank + 1;
        p = entry_end + 1;

        // ".:OSDIR" entries only name an OS directory for the default
        // multilib; they are not multilibs of their own.
        if (directory[0] == '.' && directory[1] == ':' && directory[2] != ':')
            continue;
        if (excluded_entry(run, options, entry_end))
            continue;

        bool repeated = last_directory != nullptr && directory_length == last_length &&
                        path_compare_n(last_directory, directory, directory_length) == 0;
        last_directory = directory;
        last_length = directory_length;
        if (repeated)
            continue;

        // An entry that names a default option: the same directory without
        // that option was already listed.
        bool names_default = false;
        const char *word;
        size_t length;
        for (const char *q = options; !names_default && next_word(&q, entry_end, &word, &length);)
            names_default =
                word[0] != '!' && is_default_option(run.specs, word, static_cast<int>(length));
        if (names_default)
            continue;

        print_multilib_line(run, directory, directory_length, options, entry_end);
    }
}

}  // namespace orv
