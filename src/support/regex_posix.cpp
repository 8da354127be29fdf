// The POSIX entry points regcomp, regexec, regerror and regfree, and the
// messages of the result codes.
#include "support/regex_internal.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// Indexed by the result code itself, so the order must follow the codes' values, from 0 up to
// REG_UNMATCHED_RPAREN as the last entry.
const char *const error_texts[] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
};

}  // namespace

const char *regex_error_text(int code)
{
    // An unknown code yields nullptr, on which regerror aborts.
    if (code < 0 || code > REG_UNMATCHED_RPAREN)
        return nullptr;
    return error_texts[code];
}

int regcomp(regex_t *pattern, const char *text, int flags)
{
    // Every owned pointer is set before any failure can happen, so regfree on an error path frees
    // only what was allocated. A failed fastmap malloc leaves nullptr, and compilation then goes
    // on without a fastmap.
    pattern->program = nullptr;
    pattern->program_capacity = 0;
    pattern->program_length = 0;
    pattern->fastmap = static_cast<char *>(std::malloc(256));
    pattern->case_fold_table = nullptr;
    if (flags & REG_ICASE) {
        pattern->case_fold_table = static_cast<unsigned char *>(std::malloc(256));
        if (pattern->case_fold_table == nullptr) {
            regfree(pattern);
            return REG_ESPACE;
        }
        // Only ASCII uppercase folds to lowercase; bytes 128 and above map to themselves.
        for (int c = 0; c < 256; c++)
            pattern->case_fold_table[c] =
                static_cast<unsigned char>(c < 128 && std::isupper(c) ? std::tolower(c) : c);
    }
    uint32_t syntax = (flags & REG_EXTENDED) ? SYNTAX_POSIX_EXTENDED : SYNTAX_POSIX_BASIC;
    // Under REG_NEWLINE, dot stops matching newline, non-matching lists exclude it, and anchors
    // also hold at newlines.
    if (flags & REG_NEWLINE) {
        syntax &= ~SYNTAX_DOT_NEWLINE;
        syntax |= SYNTAX_NOT_LIST_NEWLINE;
        pattern->anchor_at_newlines = 1;
    } else {
        pattern->anchor_at_newlines = 0;
    }
    pattern->report_no_groups = (flags & REG_NOSUB) != 0;
    int error = regex_compile_internal(text, std::strlen(text), syntax, pattern);
    if (error != 0) {
        // Nothing of a failed compilation is kept, so the caller owes no regfree.
        regfree(pattern);
        // The internal code for an unmatched closing parenthesis is reported as REG_EPAREN.
        return error == REG_UNMATCHED_RPAREN ? REG_EPAREN : error;
    }
    // A fastmap computation that gave up is dropped, and compilation still succeeds.
    if (pattern->fastmap != nullptr && regex_fastmap_internal(pattern) == -2) {
        std::free(pattern->fastmap);
        pattern->fastmap = nullptr;
    }
    return 0;
}

// A search that gave up (-2) is reported as REG_ESPACE, never as no match.
int regexec(const regex_t *pattern, const char *text, size_t nmatch, regmatch_t *matches, int flags)
{
    // The copy carries the exec flags and fixed register policy without changing the caller's
    // pattern; its pointers still refer to the caller's program and fastmap.
    regex_t copy = *pattern;
    copy.text_not_line_start = (flags & REG_NOTBOL) != 0;
    copy.text_not_line_end = (flags & REG_NOTEOL) != 0;
    copy.register_policy = REGEX_REGISTERS_FIXED;
    size_t length = std::strlen(text);
    // The internal search takes int lengths.
    if (length > INT_MAX)
        return REG_ESPACE;
    int size = static_cast<int>(length);
    int found;
    // When no groups are wanted, no registers are passed and matches is left untouched.
    if (copy.report_no_groups || nmatch == 0) {
        found = regex_search_internal(&copy, nullptr, 0, text, size, 0, size, nullptr, size);
    } else {
        // One block holds nmatch starts followed by nmatch ends of four bytes each; this guard
        // keeps nmatch * 8 and the uint32_t cast in range.
        if (nmatch > UINT32_MAX / 8)
            return REG_ESPACE;
        int32_t *block = static_cast<int32_t *>(std::malloc(nmatch * 8));
        if (block == nullptr)
            return REG_ESPACE;
        match_registers registers = {static_cast<uint32_t>(nmatch), block, block + nmatch};
        found = regex_search_internal(&copy, nullptr, 0, text, size, 0, size, &registers, size);
        // matches is written only when a match was found.
        if (found >= 0)
            for (size_t i = 0; i < nmatch; i++) {
                matches[i].rm_so = registers.starts[i];
                matches[i].rm_eo = registers.ends[i];
            }
        std::free(block);
    }
    return found >= 0 ? 0 : found == -1 ? REG_NOMATCH : REG_ESPACE;
}

size_t regerror(int code, const regex_t *, char *buffer, size_t buffer_size)
{
    const char *message = regex_error_text(code);
    if (message == nullptr)
        std::abort();
    size_t size = std::strlen(message) + 1;
    if (buffer_size != 0) {
        // Truncation keeps room for the terminator: for "No match" (size 9) and buffer_size 4,
        // three bytes "No " are copied and then '\0'.
        size_t copied = size <= buffer_size ? size - 1 : buffer_size - 1;
        std::memcpy(buffer, message, copied);
        buffer[copied] = '\0';
    }
    // The full size is returned even when truncated, so a caller can size a buffer from it.
    return size;
}

void regfree(regex_t *pattern)
{
    // Each pointer is nulled after freeing, so a second regfree frees nothing again.
    std::free(pattern->program);
    pattern->program = nullptr;
    pattern->program_capacity = 0;
    pattern->program_length = 0;
    std::free(pattern->fastmap);
    pattern->fastmap = nullptr;
    pattern->fastmap_current = 0;
    std::free(pattern->case_fold_table);
    pattern->case_fold_table = nullptr;
}

}  // namespace orv
