// The sanitizer tables and the parser of sanitizer lists.
#include <cstring>

#include "diagnostics/report.h"
#include "options/common_handler_sanitize.h"
#include "options/option_codes.h"
#include "options/spellcheck.h"
#include "support/xalloc.h"

namespace orv {

// Holds the name and bit-mask rows for -fsanitize=, -fsanitize-recover= and -fsanitize-coverage=,
// and folds a comma list of such names into a mask. parse_sanitizer_list walks the list and
// matches each item by exact length and bytes against a table ended by a null row. It then sets or
// clears bits depending on VALUE, and reports an unknown item with a spelling hint from
// closest_sanitizer_name. The macro takes each name's length from the literal at compile time,
// without its terminator.
#define SANITIZER(name, mask, recoverable)                                                         \
    {                                                                                              \
        name, mask, sizeof name - 1, recoverable                                                   \
    }

// Composite rows such as "shift" (0x20|0x40) and "bounds-strict" carry several bits, and the first
// exact match stops the scan. The 0xffffffff mask of "all" is the marker the parser tests.
const sanitizer_entry sanitizer_table[] = {
    SANITIZER("address", 0x3, true),
    SANITIZER("kernel-address", 0x5, true),
    SANITIZER("pointer-compare", 0x4000000, true),
    SANITIZER("pointer-subtract", 0x8000000, true),
    SANITIZER("thread", 0x8, false),
    SANITIZER("leak", 0x10, false),
    SANITIZER("shift", 0x60, true),
    SANITIZER("shift-base", 0x20, true),
    SANITIZER("shift-exponent", 0x40, true),
    SANITIZER("integer-divide-by-zero", 0x80, true),
    SANITIZER("undefined", 0x37e7fe0, true),
    SANITIZER("unreachable", 0x100, false),
    SANITIZER("vla-bound", 0x200, true),
    SANITIZER("return", 0x800, false),
    SANITIZER("null", 0x400, true),
    SANITIZER("signed-integer-overflow", 0x1000, true),
    SANITIZER("bool", 0x2000, true),
    SANITIZER("enum", 0x4000, true),
    SANITIZER("float-divide-by-zero", 0x8000, true),
    SANITIZER("float-cast-overflow", 0x10000, true),
    SANITIZER("bounds", 0x20000, true),
    SANITIZER("bounds-strict", 0x820000, true),
    SANITIZER("alignment", 0x40000, true),
    SANITIZER("nonnull-attribute", 0x80000, true),
    SANITIZER("returns-nonnull-attribute", 0x100000, true),
    SANITIZER("object-size", 0x200000, true),
    SANITIZER("vptr", 0x400000, true),
    SANITIZER("pointer-overflow", 0x1000000, true),
    SANITIZER("builtin", 0x2000000, true),
    SANITIZER("all", 0xffffffff, true),
    {nullptr, 0, 0, false},
};

const sanitizer_entry sanitizer_coverage_table[] = {
    SANITIZER("trace-pc", 0x1, true),
    SANITIZER("trace-cmp", 0x2, true),
    {nullptr, 0, 0, false},
};

#undef SANITIZER

// All but "thread", "leak", "unreachable" and "return".
constexpr uint32_t SANITIZE_ALL_RECOVERABLE = 0xfffff6e7;
// "undefined" without "unreachable" and "return".
constexpr uint32_t SANITIZE_UNDEFINED_WITHOUT_NONRECOVERABLE = 0x37e76e0;

// The closest row name to the unknown item for the "did you mean" hint:
// "-fsanitize=" never proposes "all", "-fsanitize-recover=" only recoverable
// rows (both when enabling).
static const char *closest_sanitizer_name(const sanitizer_entry *table, const char *item,
                                          size_t length, uint32_t code, int64_t value)
{
    vec<const char *> *candidates = nullptr;
    for (const sanitizer_entry *row = table; row->name != nullptr; row++) {
        // With VALUE 0 every row is a candidate, since "-fno-sanitize=all" is accepted.
        if (value != 0 && code == OPT_fsanitize_ && row->mask == 0xffffffff)
            continue;
        if (value != 0 && code == OPT_fsanitize_recover_ && !row->recoverable)
            continue;
        vec_push(candidates, row->name);
    }
    // ITEM runs up to a comma and is not terminated, so a terminated copy of LENGTH bytes is
    // compared instead.
    char *target = static_cast<char *>(malloc_or_exit(length + 1));
    std::memcpy(target, item, length);
    target[length] = '\0';
    const char *hint = candidates != nullptr ? find_closest_string(target, candidates) : nullptr;
    std::free(target);
    vec_free(candidates);
    return hint;
}

uint32_t parse_sanitizer_list(const char *text, location_t location, uint32_t code, uint32_t mask,
                              int64_t value, bool complain)
{
    const sanitizer_entry *table =
        code == OPT_fsanitize_coverage_ ? sanitizer_coverage_table : sanitizer_table;
    const char *p = text;
    while (true) {
        const char *comma = std::strchr(p, ',');
        size_t length = comma != nullptr ? size_t(comma - p) : std::strlen(p);
        // Empty items, as in "a,,b" or after a trailing comma, are skipped without a report.
        if (length != 0) {
            bool found = false;
            for (const sanitizer_entry *row = table; row->name != nullptr; row++) {
                if (row->name_length != length || std::memcmp(row->name, p, length) != 0)
                    continue;
                // For -fsanitize-recover=undefined the non-recoverable bits 0x100 and 0x800 are
                // left out: 0x37e7fe0 minus 0x900 is 0x37e76e0.
                found = true;
                // VALUE 0 clears every bit of the row, so "-fno-sanitize=shift" removes both 0x20
                // and 0x40.
                if (value == 0)
                    mask &= ~row->mask;
                else if (row->mask == 0xffffffff) {
                    // Enabling "all" is refused only for -fsanitize=. Otherwise it adds just the
                    // recoverable bits, leaving those of "thread", "leak", "unreachable" and
                    // "return" as they were.
                    if (code == OPT_fsanitize_) {
                        if (complain)
                            error_at(location, "%<-fsanitize=all%> option is not valid");
                    } else
                        mask |= SANITIZE_ALL_RECOVERABLE;
                } else if (code == OPT_fsanitize_recover_ && row->mask == 0x37e7fe0)
                    mask |= SANITIZE_UNDEFINED_WITHOUT_NONRECOVERABLE;
                else
                    mask |= row->mask;
                break;
            }
            // With COMPLAIN false an unknown item is dropped silently and leaves the mask
            // unchanged.
            if (!found && complain) {
                // The message rebuilds the option's spelling, e.g. "-fno-sanitize-recover=" for
                // VALUE 0 with the recover code.
                const char *negation = value == 0 ? "no-" : "";
                const char *suffix = code == OPT_fsanitize_recover_    ? "-recover"
                                     : code == OPT_fsanitize_coverage_ ? "-coverage"
                                                                       : "";
                const char *hint = closest_sanitizer_name(table, p, length, code, value);
                if (hint != nullptr)
                    error_at(location,
                             "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s; did "
                             "you mean %qs?",
                             negation, suffix, int(length), p, hint);
                else
                    error_at(location, "unrecognized argument to %<-f%ssanitize%s=%> option: %q.*s",
                             negation, suffix, int(length), p);
            }
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    // MASK starts as the caller's value, so successive options accumulate: bits set by one list
    // stay set unless a later negated list clears them.
    return mask;
}

}  // namespace orv
