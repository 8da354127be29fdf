// Canonical spellings, and records for options and inputs that the program
// makes up itself.
#include <cstring>

#include "options/option_decode.h"
#include "support/assertion.h"

namespace orv {

void generate_canonical_option(uint32_t code, const char *argument, int64_t value,
                               parsed_option *out)
{
    const option_descriptor *row = &option_table[code];
    const char *text = option_text(row);
    const char *word = text;
    // With value 0, options whose second character is W, f, g or m take a "no-" form, so
    // "-Wunused" becomes "-Wno-unused". The text[1] != '\0' test is needed because strchr also
    // finds the terminator.
    if (value == 0 && !(row->bits & OPTBIT_NO_NEGATIVE) && std::strchr("Wfgm", text[1]) &&
        text[1] != '\0') {
        char prefix[3] = {'-', text[1], '\0'};
        word = concat_on_option_obstack(prefix, "no-", text + 2, nullptr);
    }
    // The unused canonical slots are cleared so that only the counted words remain.
    out->canonical[1] = out->canonical[2] = out->canonical[3] = nullptr;
    if (argument == nullptr) {
        out->canonical_count = 1;
    } else if ((row->class_flags & OPTCLASS_SEPARATE) && !(row->bits & OPTBIT_ALIAS_IF_SEPARATE)) {
        out->canonical[1] = argument;
        out->canonical_count = 2;
    } else {
        ORV_ASSERT_IN(row->class_flags & OPTCLASS_JOINED, "generate_canonical_option");
        word = concat_on_option_obstack(word, argument, nullptr);
        out->canonical_count = 1;
    }
    out->canonical[0] = word;
}

void generate_option(uint32_t code, const char *argument, int64_t value, uint32_t language_mask,
                     parsed_option *out)
{
    out->code = code;
    out->warning_text = option_warning_text(&option_table[code]);
    out->argument = argument;
    out->value = value;
    // The wrong-language bit is the only error a generated option can carry.
    out->errors = option_wrong_for_mask(code, language_mask) ? OPTERR_WRONG_LANGUAGE : 0;
    generate_canonical_option(code, argument, value, out);
    // One canonical word is used as the original text as it stands. Two words are joined with a
    // space, so "-o" and "out" give "-o out". generate_canonical_option makes no more than two
    // words.
    if (out->canonical_count == 1)
        out->original_text = out->canonical[0];
    else if (out->canonical_count == 2)
        out->original_text =
            concat_on_option_obstack(out->canonical[0], " ", out->canonical[1], nullptr);
    else
        ORV_ASSERT_IN(false, "generate_option");
}

// An input file is recorded as an error-free option with value 1 whose every text is the file
// name.
void make_input_file_option(const char *file_name, parsed_option *out)
{
    out->code = OPTION_INPUT_FILE;
    out->warning_text = nullptr;
    out->argument = file_name;
    out->original_text = file_name;
    out->canonical[0] = file_name;
    out->canonical[1] = out->canonical[2] = out->canonical[3] = nullptr;
    out->canonical_count = 1;
    out->value = 1;
    out->errors = 0;
}

}  // namespace orv
