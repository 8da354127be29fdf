// Compiling and searching with the process-wide syntax: regex_compile_pattern
// for a caller's record, and the one static pattern of regex_compile_static
// and regex_exec_static.
#include "support/regex_internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace orv {

// Syntax bits that regex_compile_pattern and regex_compile_static pass to the compiler.
uint32_t regex_global_syntax = 0;
regex_t static_pattern;

// Returns the previous bits so that a caller can put them back.
uint32_t regex_set_syntax(uint32_t syntax)
{
    uint32_t old = regex_global_syntax;
    regex_global_syntax = syntax;
    return old;
}

const char *regex_compile_pattern(const char *text, size_t length, regex_t *pattern)
{
    // Registers are allocated on the first match, groups are reported, and line anchors match at
    // newlines.
    pattern->register_policy = REGEX_REGISTERS_ALLOCATE;
    pattern->report_no_groups = 0;
    pattern->anchor_at_newlines = 1;
    int error = regex_compile_internal(text, length, regex_global_syntax, pattern);
    return error == 0 ? nullptr : regex_error_text(error);
}

const char *regex_compile_static(const char *text)
{
    // A null text reuses the pattern already compiled, and is an error only when none has been
    // compiled yet.
    if (text == nullptr)
        return static_pattern.program == nullptr ? "No previous regular expression" : nullptr;
    // Storage is allocated once, on the first compile, and is reused by every later one.
    if (static_pattern.program == nullptr) {
        static_pattern.program = static_cast<unsigned char *>(std::malloc(200));
        if (static_pattern.program == nullptr)
            return regex_error_text(REG_ESPACE);
        static_pattern.program_capacity = 200;
        static_pattern.fastmap = static_cast<char *>(std::malloc(256));
        if (static_pattern.fastmap == nullptr)
            return regex_error_text(REG_ESPACE);
    }
    static_pattern.anchor_at_newlines = 1;
    int error =
        regex_compile_internal(text, std::strlen(text), regex_global_syntax, &static_pattern);
    return error == 0 ? nullptr : regex_error_text(error);
}

int regex_exec_static(const char *text)
{
    size_t length = std::strlen(text);
    // With no compiled pattern, or a text longer than INT_MAX, the answer is "no match".
    if (static_pattern.program == nullptr || length > INT_MAX)
        return 0;
    int size = static_cast<int>(length);
    // Searches forward from position 0 across the whole text without registers; both -1 and the
    // give-up result -2 yield 0.
    return regex_search_internal(&static_pattern, nullptr, 0, text, size, 0, size, nullptr, size) >=
           0;
}

}  // namespace orv
