// Implements driver/compilers_table.h.
// Finding the compilers-table row for an input, by -x language or by suffix.
#include <cstring>

#include "diagnostics/report.h"
#include "driver/compilers_table.h"
#include "driver/run_state.h"
#include "support/chartab.h"

namespace orv {

// Scans the rows from last to first, so a later row for the same language wins over an earlier
// one, and matches only rows whose suffix is '@' followed by exactly LANGUAGE. When no row matches
// it reports the error against the current input and returns null.
static compiler_entry *find_language_row(const run_state &run, const char *name,
                                         const char *language)
{
    const specs_state &specs = run.specs;
    for (int i = specs.compiler_count - 1; i >= 0; i--) {
        compiler_entry *row = &specs.compilers[i];
        if (row->suffix[0] != '@' || std::strcmp(row->suffix + 1, language) != 0)
            continue;
        // NAME is null when the lookup comes from a suffix row's '@' spec, so this check applies
        // only to a -x language. Reading standard input ("-") as a c-header or c++-header is fatal
        // unless the run only preprocesses.
        if (name != nullptr && std::strcmp(name, "-") == 0 && !run.command_line.preprocess_only &&
            (std::strcmp(row->suffix, "@c-header") == 0 ||
             std::strcmp(row->suffix, "@c++-header") == 0))
            fatal_error(UNKNOWN_LOCATION,
                        "cannot use %<-%> as input filename for a precompiled header");
        return row;
    }
    error_at_input("language %s not recognized", language);
    return nullptr;
}

static bool has_capital(const char *text)
{
    for (; *text != '\0'; text++)
        if (char_is_upper(static_cast<unsigned char>(*text)))
            return true;
    return false;
}

// Whether TAIL begins with SUFFIX, ignoring letter case.
static bool tail_equal_ignoring_case(const char *tail, const char *suffix)
{
    // Stops at the end of SUFFIX, so only the first strlen(SUFFIX) characters of TAIL are
    // compared.
    for (; *suffix != '\0'; tail++, suffix++)
        if (char_to_lower(static_cast<unsigned char>(*tail)) !=
            char_to_lower(static_cast<unsigned char>(*suffix)))
            return false;
    return true;
}

// The first pass matches case-sensitively, and the second pass ignores case. The suffix must be
// strictly shorter than the name, so a name that is only ".c" matches no ".c" row. Example:
// "main.CPP" with rows ".cpp" and ".C" fails the first pass and then matches ".cpp" in the second.
static compiler_entry *find_suffix_row(const specs_state &specs, const char *name,
                                       size_t name_length)
{
    for (int i = specs.compiler_count - 1; i >= 0; i--) {
        compiler_entry *row = &specs.compilers[i];
        size_t length = std::strlen(row->suffix);
        if ((std::strcmp(row->suffix, "-") == 0 && name_length == 1 && name[0] == '-') ||
            (length < name_length &&
             std::memcmp(name + name_length - length, row->suffix, length) == 0))
            return row;
    }
    for (int i = specs.compiler_count - 1; i >= 0; i--) {
        compiler_entry *row = &specs.compilers[i];
        size_t length = std::strlen(row->suffix);
        // Rows with an uppercase letter are left out of the second pass, so a ".C" row is only
        // ever matched exactly.
        if (!has_capital(row->suffix) && length < name_length &&
            tail_equal_ignoring_case(name + name_length - length, row->suffix))
            return row;
    }
    return nullptr;
}

compiler_entry *find_compiler_entry(const run_state &run, const char *name, size_t name_length,
                                    const char *language)
{
    if (language != nullptr) {
        // A language starting with '*' selects no row.
        if (language[0] == '*')
            return nullptr;
        return find_language_row(run, name, language);
    }

    compiler_entry *row = find_suffix_row(run.specs, name, name_length);
    // A spec starting with '@' names a language whose row is used instead; "@*" gives no row.
    if (row == nullptr || row->spec[0] != '@')
        return row;
    if (row->spec[1] == '*')
        return nullptr;
    return find_language_row(run, nullptr, row->spec + 1);
}

}  // namespace orv
