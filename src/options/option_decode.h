// Decoding: a command-line vector becomes an array of parsed_option records,
// one per option or input file, without acting on any of them. Each record
// says which option was meant (after abbreviation, negative forms, long-option
// rewrites and aliases), with which argument and value, its canonical
// spelling, the text as typed and the errors found. Strings made here live on
// the option obstack and are never freed one by one; the decoded array is the
// caller's heap block.
#pragma once

#include <cstdint>

#include "options/option_table.h"
#include "support/obstack.h"

namespace orv {

// Error bits of a parsed_option.
constexpr uint32_t OPTERR_UNSUPPORTED = 0x1;
constexpr uint32_t OPTERR_MISSING_ARGUMENT = 0x2;
constexpr uint32_t OPTERR_WRONG_LANGUAGE = 0x4;
constexpr uint32_t OPTERR_BAD_INTEGER = 0x8;
constexpr uint32_t OPTERR_OUT_OF_RANGE = 0x10;
constexpr uint32_t OPTERR_BAD_ENUM_VALUE = 0x20;
constexpr uint32_t OPTERR_NEGATIVE_FORM = 0x40;

// A spelling of long options that is tried when the text matches no option:
// the typed prefix (and, with a next-element prefix, the next element's
// prefix) is replaced by the replacement prefix. Suggestions offer the same
// spellings as variants of every option.
struct long_option_rewrite {
    const char *typed_prefix;
    const char *next_prefix;  // null: no next element; "": any next element
    const char *replacement;
    bool needs_another_char;
    bool negates;
};
constexpr int long_option_rewrite_count = 18;
extern const long_option_rewrite long_option_rewrites[long_option_rewrite_count];

struct parsed_option {
    uint32_t code;  // row code or one of OPTION_UNKNOWN .. OPTION_INPUT_FILE
    const char *warning_text;
    const char *argument;
    const char *original_text;  // the consumed elements as typed, joined by blanks
    const char *canonical[4];
    uint32_t canonical_count;  // 1..4
    int64_t value;
    uint32_t errors;
};

extern obstack option_obstack;

// Sets up the option obstack (64 KiB chunks); called once before decoding.
void start_option_obstack();
bool option_obstack_started();
// Frees every string on the option obstack; start_option_obstack sets it up
// again.
void release_option_obstack();

// One new string on the option obstack: the concatenation of the strings up to
// the null pointer.
char *concat_on_option_obstack(const char *first, ...) __attribute__((sentinel));

// Decodes ARGV[0..ARGC-1] (ARGV[ARGC] null) with LANGUAGE_MASK. Element 0 of
// the result stands for argv[0]. A "--param" element merges with the next
// element, which is replaced in ARGV. The result is pruned.
void decode_argument_vector(int argc, char **argv, uint32_t language_mask, parsed_option **decoded,
                            uint32_t *count);

// Decodes the option at ARGV[0] (the vector ends with a null element) and
// returns the number of elements consumed (1..4).
uint32_t decode_cmdline_option(char **argv, uint32_t language_mask, parsed_option *out);

// A record for an option made up by the program.
void generate_option(uint32_t code, const char *argument, int64_t value, uint32_t language_mask,
                     parsed_option *out);
void make_input_file_option(const char *file_name, parsed_option *out);
void generate_canonical_option(uint32_t code, const char *argument, int64_t value,
                               parsed_option *out);

// Whether the classes of row CODE do not suit LANGUAGE_MASK.
bool option_wrong_for_mask(uint32_t code, uint32_t language_mask);

// A non-negative decimal integer, or with SUFFIXES_ALLOWED followed by a
// byte-size unit ("kB", "KiB", ..., "EiB"); without them a hexadecimal or
// octal form is accepted too. On failure *ERROR is an error number (EINVAL
// for malformed text) and the result -1; a value too large for 64 bits is all
// ones.
int64_t parse_integer_argument(const char *text, int *error, bool suffixes_allowed);

// The integer argument VALUE as row CODE's variable holds it: a value too
// large for a 32-bit variable saturates at its maximum instead of wrapping
// ("-fmax-errors=4294967296" must not become 0, "no limit").
int64_t saturate_integer_argument(uint32_t code, int64_t value);

// Drops the records that later records cancel and moves the last
// "-fdiagnostics-color=" record to position 1; returns the new count.
uint32_t prune_decoded_options(parsed_option *decoded, uint32_t count);

}  // namespace orv
