// Decoding one option and a whole command line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "options/option_decode.h"
#include "options/option_enums.h"
#include "options/option_lookup.h"
#include "support/assertion.h"
#include "support/chartab.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// Rows are tried in this order, and the first whose rewritten text names a known option wins. A
// negating row listed after a broader prefix is therefore reached only when the broader rewrite
// finds nothing. For example, "--std=c99" matches no row before "--std=" and becomes "-std=c99"
// with value 1.
const long_option_rewrite long_option_rewrites[long_option_rewrite_count] = {
    {"-Wno-", nullptr, "-W", false, true},
    {"-fno-", nullptr, "-f", false, true},
    {"-gno-", nullptr, "-g", false, true},
    {"-mno-", nullptr, "-m", false, true},
    {"--debug=", nullptr, "-g", false, false},
    {"--machine-", nullptr, "-m", true, false},
    {"--machine-no-", nullptr, "-m", false, true},
    {"--machine=", nullptr, "-m", false, false},
    {"--machine=no-", nullptr, "-m", false, true},
    {"--machine", "", "-m", false, false},
    {"--machine", "no-", "-m", false, true},
    {"--optimize=", nullptr, "-O", false, false},
    {"--std=", nullptr, "-std=", false, false},
    {"--std", "", "-std=", false, false},
    {"--warn-", nullptr, "-W", true, false},
    {"--warn-no-", nullptr, "-W", false, true},
    {"--", nullptr, "-f", true, false},
    {"--no-", nullptr, "-f", false, true},
};

// An empty prefix matches any text.
static bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Returns true when the row shares no class bit with LANGUAGE_MASK. For the target rows described
// below, matching on OPTCLASS_COMMON or OPTCLASS_TARGET alone is not enough.
bool option_wrong_for_mask(uint32_t code, uint32_t language_mask)
{
    uint32_t flags = option_table[code].class_flags;
    if (!(flags & language_mask))
        return true;
    // A target option that also names languages or the driver must suit the
    // mask by one of those.
    return (flags & OPTCLASS_TARGET) && (flags & (OPTCLASS_LANGUAGES | OPTCLASS_DRIVER)) &&
           !(flags & language_mask & ~(OPTCLASS_COMMON | OPTCLASS_TARGET));
}

// Records how a row takes its argument: as following elements (and how many of them), and/or
// joined to the option text.
struct argument_forms {
    bool separate;
    uint32_t separate_count;
    bool joined;
};

// A separate argument is dropped for the driver when the row is marked as taking none there. The
// count is (bits & OPTBIT_SEPARATE_EXTRA) >> 1, plus one, so masked bits of 2 give a count of 2.
static argument_forms forms_of(const option_descriptor *row, uint32_t language_mask)
{
    argument_forms forms;
    forms.separate =
        (row->class_flags & OPTCLASS_SEPARATE) &&
        !((row->bits & OPTBIT_DRIVER_NO_ARGUMENT) && (language_mask & OPTCLASS_DRIVER));
    forms.separate_count = forms.separate ? ((row->bits & OPTBIT_SEPARATE_EXTRA) >> 1) + 1 : 0;
    forms.joined = (row->class_flags & OPTCLASS_JOINED) != 0;
    return forms;
}

// The elements consumed, as typed, joined by blanks ("" for an empty one).
static const char *original_text_of(char **argv, uint32_t consumed)
{
    // Empty elements are shown as a pair of quotes, so the elements "-o" and "" give -o "". The
    // text is finished on option_obstack and is not freed here.
    for (uint32_t i = 0; i < consumed; i++) {
        if (i != 0)
            obstack_1grow(&option_obstack, ' ');
        if (argv[i][0] == '\0')
            obstack_grow(&option_obstack, "\"\"", 2);
        else
            obstack_grow(&option_obstack, argv[i], std::strlen(argv[i]));
    }
    obstack_1grow(&option_obstack, '\0');
    return static_cast<const char *>(obstack_finish(&option_obstack));
}

// Tries the long-option rewrites on an unknown ARGV[0]; on success sets the
// code, the elements used besides the option's own, the value and the offset
// adjustment of a joined argument.
static bool rewrite_long_option(char **argv, uint32_t language_mask, uint32_t *code,
                                uint32_t *extra, int64_t *value, ptrdiff_t *adjust)
{
    for (const long_option_rewrite &row : long_option_rewrites) {
        if (!starts_with(argv[0], row.typed_prefix))
            continue;
        const char *matched = row.typed_prefix;
        const char *rest;
        // A row with a next prefix rewrites a two-element form such as "--machine" followed by
        // "no-foo". The text after that prefix in ARGV[1] becomes the option's name.
        if (row.next_prefix != nullptr) {
            if (argv[1] == nullptr || !starts_with(argv[1], row.next_prefix))
                continue;
            matched = row.next_prefix;
            rest = argv[1] + std::strlen(row.next_prefix);
        } else {
            rest = argv[0] + std::strlen(row.typed_prefix);
        }
        // Rows that need another character are skipped when nothing follows the prefix. This means
        // "--" or "--warn-" on its own never looks up a bare "-f" or "-W".
        if (row.needs_another_char && rest[0] == '\0')
            continue;
        // ADJUST later corrects the joined-argument offset, which is computed from the found row's
        // text length. For "--std=c99", the matched "--std=" (6) minus the replacement "-std=" (5)
        // gives 1, so the argument starts one byte further into the typed element.
        char *candidate = join_strings(row.replacement, rest, nullptr);
        // The lookup skips the replacement's leading '-', as decode_cmdline_option does for typed
        // options.
        uint32_t found = lookup_option(candidate + 1, language_mask);
        std::free(candidate);
        if (found == OPTION_UNKNOWN)
            continue;
        *code = found;
        *extra = row.next_prefix != nullptr ? 1 : 0;
        *value = row.negates ? 0 : 1;
        *adjust = ptrdiff_t(std::strlen(matched)) - ptrdiff_t(std::strlen(row.replacement));
        return true;
    }
    return false;
}

// Converts the argument of row CODE: lower case, integer, enumeration.
static void convert_argument(uint32_t code, uint32_t language_mask, const char **argument,
                             int64_t *value, uint32_t *errors)
{
    const option_descriptor *row = &option_table[code];
    // Lower-casing copies the argument onto option_obstack, including its terminating null, and
    // points ARGUMENT at the copy.
    if (row->bits & OPTBIT_LOWER_CASE) {
        size_t length = std::strlen(*argument);
        char *lower = static_cast<char *>(obstack_alloc(&option_obstack, length + 1));
        for (size_t i = 0; i <= length; i++)
            lower[i] = static_cast<char>(char_to_lower(static_cast<unsigned char>((*argument)[i])));
        *argument = lower;
    }
    // An empty argument gives 0 without parsing. A range_max of -1 means the row has no range.
    // With range_min 0 and range_max 3, an argument of "7" that saturation leaves unchanged adds
    // OPTERR_OUT_OF_RANGE.
    if (row->bits & (OPTBIT_INTEGER | OPTBIT_WIDE)) {
        int error = 0;
        *value = (*argument)[0] == '\0'
                     ? 0
                     : parse_integer_argument(*argument, &error, row->bits & OPTBIT_SIZE_SUFFIX);
        if (error != 0)
            *errors |= OPTERR_BAD_INTEGER;
        else
            *value = saturate_integer_argument(code, *value);
        if (row->range_max != -1 && (*value < row->range_min || *value > row->range_max))
            *errors |= OPTERR_OUT_OF_RANGE;
    }
    // Enumeration rows arrive with VALUE still 1. A word found among the admitted entries replaces
    // VALUE with that entry's value, and replaces the argument with the value's canonical word
    // when one exists, so two spellings of one value end up identical.
    if (row->variable_kind == VARKIND_ENUM) {
        ORV_ASSERT_IN(*value == 1, "decode_cmdline_option");
        const enum_value_entry *values = enum_table[row->enum_index].values;
        int64_t found;
        if (enum_text_to_value(values, *argument, language_mask, &found)) {
            *value = found;
            const char *canonical;
            if (enum_value_to_text(values, found, language_mask, &canonical))
                *argument = canonical;
        } else {
            *errors |= OPTERR_BAD_ENUM_VALUE;
        }
    }
}

uint32_t decode_cmdline_option(char **argv, uint32_t language_mask, parsed_option *out)
{
    // The lookup skips the leading '-'. VALUE can only become 0 through a negating rewrite or an
    // alias.
    uint32_t code = lookup_option(argv[0] + 1, language_mask);
    int64_t value = 1;
    uint32_t extra = 0;
    ptrdiff_t adjust = 0;
    uint32_t consumed = 1;
    uint32_t errors = 0;
    const char *argument = nullptr;
    const char *warning = nullptr;
    uint32_t separate_count = 0;

    // An element that neither names an option nor rewrites into one is returned as unknown, with
    // itself as the argument, consuming one element.
    if (code == OPTION_UNKNOWN &&
        !rewrite_long_option(argv, language_mask, &code, &extra, &value, &adjust)) {
        argument = argv[0];
        value = 1;
    } else if (value == 0 && (option_table[code].bits & OPTBIT_NO_NEGATIVE)) {
        code = OPTION_UNKNOWN;
        errors = OPTERR_NEGATIVE_FORM;
        argument = argv[0];
    } else {
        const option_descriptor *row = &option_table[code];
        if (row->variable_kind == VARKIND_SIZE)
            value = 0;
        // CONSUMED counts the option's own element plus the element used by a two-element rewrite.
        consumed = extra + 1;
        warning = option_warning_text(row);
        if (row->bits & OPTBIT_UNSUPPORTED)
            errors |= OPTERR_UNSUPPORTED;

        argument_forms forms = forms_of(row, language_mask);
        bool separate_argument = false;
        // A joined argument begins after the option text in ARGV[EXTRA]. When that is empty and
        // the row does not accept an empty argument, a row that also takes separate arguments uses
        // the next element instead. For a row "x" of both kinds, "-xval" and "-x" "val" both give
        // "val", the latter consuming two elements.
        if (forms.joined) {
            argument = argv[extra] + row->text_length + 1 + adjust;
            if (argument[0] == '\0' && !(row->bits & OPTBIT_EMPTY_ARGUMENT)) {
                if (forms.separate) {
                    argument = argv[extra + 1];
                    consumed = argument != nullptr ? extra + 2 : extra + 1;
                    separate_argument = argument != nullptr;
                } else {
                    argument = nullptr;
                }
            }
        } else if (forms.separate) {
            // Up to separate_count following elements are counted, stopping at the null that ends
            // ARGV. Fewer than required sets OPTERR_MISSING_ARGUMENT, and only the elements
            // present are consumed.
            argument = argv[extra + 1];
            uint32_t present = 0;
            while (present < forms.separate_count && argv[extra + 1 + present] != nullptr)
                present++;
            if (present < forms.separate_count)
                errors |= OPTERR_MISSING_ARGUMENT;
            consumed = extra + 1 + present;
            separate_argument = present != 0;
        }
        separate_count = forms.separate_count;
        // Any argument-taking row left without an argument is flagged, including a joined-only row
        // with nothing after its text.
        if ((forms.joined || forms.separate) && argument == nullptr)
            errors |= OPTERR_MISSING_ARGUMENT;

        // Aliases always apply, except that rows marked OPTBIT_ALIAS_IF_SEPARATE use their alias
        // only when the argument came as a separate element.
        if (row->alias_code != OPTION_NONE &&
            (!(row->bits & OPTBIT_ALIAS_IF_SEPARATE) || separate_argument)) {
            const char *alias_argument = option_alias_argument(row);
            const char *negated_alias_argument = option_negated_alias_argument(row);
            // Ignored and withdrawn aliases drop the argument and carry no alias arguments of
            // their own.
            if (row->alias_code == OPTION_IGNORED || row->alias_code == OPTION_WITHDRAWN) {
                ORV_ASSERT_IN(alias_argument == nullptr && negated_alias_argument == nullptr,
                              "decode_cmdline_option");
                code = row->alias_code;
                argument = nullptr;
            } else {
                // The target may not itself be an alias, so one step of resolution suffices. An
                // alias argument may not coexist with a typed argument, and a negated alias
                // argument requires a positive one.
                const option_descriptor *target = &option_table[row->alias_code];
                ORV_ASSERT_IN(target->alias_code == OPTION_NONE &&
                                  (alias_argument == nullptr || argument == nullptr) &&
                                  (negated_alias_argument == nullptr || alias_argument != nullptr),
                              "decode_cmdline_option");
                code = row->alias_code;
                // With a negated alias argument, the sign selects which alias argument to use, and
                // VALUE becomes 1. A negative form therefore ends with the negated alias argument
                // and VALUE 1.
                if (negated_alias_argument != nullptr) {
                    argument = value != 0 ? alias_argument : negated_alias_argument;
                    value = 1;
                } else if (alias_argument != nullptr) {
                    argument = alias_argument;
                }
                // Inversion happens after the argument choice, so an inverting alias with both
                // alias arguments always ends with VALUE 0.
                if (row->bits & OPTBIT_ALIAS_INVERTS)
                    value = !value;
                ORV_ASSERT_IN(value != 0 || !(target->bits & OPTBIT_NO_NEGATIVE),
                              "decode_cmdline_option");
                // The argument forms and separate count now follow the target. A target that
                // accepts an empty argument gets "" when nothing was supplied and nothing is
                // reported missing.
                forms = forms_of(target, language_mask);
                separate_count = forms.separate_count;
                if (!(errors & OPTERR_MISSING_ARGUMENT) && (forms.joined || forms.separate) &&
                    argument == nullptr && (target->bits & OPTBIT_EMPTY_ARGUMENT))
                    argument = "";
                // The alias's own warning text takes precedence over the target's.
                if (warning == nullptr)
                    warning = option_warning_text(target);
                if (target->bits & OPTBIT_UNSUPPORTED)
                    errors |= OPTERR_UNSUPPORTED;
            }
        }

        // Codes at or above option_count skip the language check and argument conversion.
        if (code < option_count) {
            if (option_wrong_for_mask(code, language_mask)) {
                errors |= OPTERR_WRONG_LANGUAGE;
            } else if (code == OPT_Werror_ && argument != nullptr &&
                       std::strchr(argument, ',') == nullptr) {
                // For "-Werror=" with a single name, the warning "-W<name>" is looked up as well.
                // If that warning is known but wrong for the language, the whole option is marked
                // wrong. A comma-separated list is not checked here.
                char *warning_name = join_strings("W", argument, nullptr);
                uint32_t named = lookup_option(warning_name, language_mask);
                std::free(warning_name);
                if (named != OPTION_UNKNOWN && option_wrong_for_mask(named, language_mask))
                    errors |= OPTERR_WRONG_LANGUAGE;
            }
            if (argument != nullptr)
                convert_argument(code, language_mask, &argument, &value, &errors);
        }
    }

    out->code = code;
    out->argument = argument;
    out->value = value;
    out->errors = errors;
    out->warning_text = warning;
    for (const char *&word : out->canonical)
        word = nullptr;
    // An unknown option keeps the typed element as its only canonical word. Ignored and withdrawn
    // options record the consumed count with no words.
    if (code == OPTION_UNKNOWN) {
        out->canonical[0] = argv[0];
        out->canonical_count = 1;
    } else if (code == OPTION_IGNORED || code == OPTION_WITHDRAWN) {
        out->canonical_count = consumed;
    } else {
        generate_canonical_option(code, argument, value, out);
        // With more than one separate argument, the canonical words after the first are the
        // consumed elements themselves, overwriting what generate_canonical_option produced. At
        // most four words fit.
        if (separate_count > 1) {
            // Several separate arguments: the canonical words are the elements.
            uint32_t i = 1;
            for (; i < consumed - extra && i < 4; i++)
                out->canonical[i] = argv[extra + i];
            ORV_ASSERT_IN(i == consumed - extra, "decode_cmdline_option");
            out->canonical_count = i;
        }
    }
    out->original_text = original_text_of(argv, consumed);
    ORV_ASSERT_IN(consumed <= 4, "decode_cmdline_option");
    return consumed;
}

void decode_argument_vector(int argc, char **argv, uint32_t language_mask, parsed_option **decoded,
                            uint32_t *count)
{
    // ARGC records are enough, because record 0 is the program name and each later record consumes
    // at least one element.
    parsed_option *records =
        static_cast<parsed_option *>(malloc_or_exit(sizeof(parsed_option) * size_t(argc)));
    parsed_option *first = &records[0];
    first->code = OPTION_PROGRAM_NAME;
    first->warning_text = nullptr;
    first->argument = argv[0];
    first->original_text = argv[0];
    first->canonical[0] = argv[0];
    first->canonical[1] = first->canonical[2] = first->canonical[3] = nullptr;
    first->canonical_count = 1;
    first->value = 1;
    first->errors = 0;

    uint32_t n = 1;
    for (int i = 1; i < argc;) {
        // A lone "-" is treated as an input file, like any element that does not start with '-'.
        if (argv[i][0] == '-' && argv[i][1] != '\0') {
            // A separate "--param" and its following element are folded into one
            // "--param=NAME=VAL" element. That element replaces the following one and is decoded
            // from there, so the pair yields a single record.
            if (std::strcmp(argv[i], "--param") == 0 && i + 1 < argc) {
                argv[i + 1] = concat_on_option_obstack("--param", "=", argv[i + 1], nullptr);
                i++;
            }
            i += static_cast<int>(decode_cmdline_option(argv + i, language_mask, &records[n++]));
        } else {
            make_input_file_option(argv[i], &records[n++]);
            i++;
        }
    }
    // The array is shrunk to the count that prune_decoded_options returns.
    n = prune_decoded_options(records, n);
    *decoded = static_cast<parsed_option *>(realloc_or_exit(records, sizeof(parsed_option) * n));
    *count = n;
}

}  // namespace orv
