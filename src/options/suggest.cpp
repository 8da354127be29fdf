// The candidate list of the option suggester and the closest-spelling query.
#include "options/suggest.h"

#include <cstdlib>
#include <cstring>

#include "options/common_handler_sanitize.h"
#include "options/option_decode.h"
#include "options/spellcheck.h"
#include "options/target_hooks.h"
#include "support/assertion.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

static bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Flags of the prefix-only row "-gno-", which stands for no option.
constexpr uint32_t PREFIX_ROW_MASK = 0x1780fff;
constexpr uint32_t PREFIX_ROW_FLAGS = 0x1400000;

static void add_candidates(vec<const char *> *&candidates, const option_descriptor *row,
                           const char *spelling, bool rejects_negation)
{
    if ((row->class_flags & PREFIX_ROW_MASK) == PREFIX_ROW_FLAGS)
        return;
    vec_push(candidates, static_cast<const char *>(strdup_or_exit(spelling + 1)));
    // Every long-option rewrite of decoding is a variant of the spellings that
    // start with its replacement.
    for (const long_option_rewrite &variant : long_option_rewrites) {
        if (variant.negates && rejects_negation)
            continue;
        if (!starts_with(spelling, variant.replacement))
            continue;
        const char *variant_text = join_strings(
            variant.typed_prefix + 1, spelling + std::strlen(variant.replacement), nullptr);
        vec_push(candidates, variant_text);
    }
    // "--param=NAME=" is also typed as "--param NAME=".
    static const char param_prefix[] = "--param=";
    if (starts_with(spelling, param_prefix)) {
        char *separate_form = strdup_or_exit(spelling + 1);
        size_t equals_at = sizeof param_prefix - 3;
        ORV_ASSERT(separate_form[equals_at] == '=');
        separate_form[equals_at] = ' ';
        vec_push(candidates, static_cast<const char *>(separate_form));
    }
}

void add_misspelling_candidates(vec<const char *> *&candidates, const option_descriptor *row,
                                const char *spelling)
{
    add_candidates(candidates, row, spelling, (row->bits & OPTBIT_NO_NEGATIVE) != 0);
}

// The spelling of ROW followed by WORD, as a candidate of ROW.
static void add_with_argument(vec<const char *> *&candidates, const option_descriptor *row,
                              const char *word)
{
    char *spelling = join_strings(option_text(row), word, nullptr);
    add_misspelling_candidates(candidates, row, spelling);
    std::free(spelling);
}

// "-fsanitize=" and "-fsanitize-recover=": the bare spelling and one per
// sanitizer name. Enabling every sanitizer is no valid "-fsanitize=", so for
// "all" only its negative forms are offered.
static void add_sanitizer_candidates(vec<const char *> *&candidates, uint32_t code)
{
    const option_descriptor *row = &option_table[code];
    add_misspelling_candidates(candidates, row, option_text(row));
    for (const sanitizer_entry *entry = sanitizer_table; entry->name != nullptr; entry++) {
        if (code == OPT_fsanitize_ && std::strcmp(entry->name, "all") == 0) {
            char *spelling = join_strings("-fno-sanitize=", entry->name, nullptr);
            add_candidates(candidates, row, spelling, true);
            std::free(spelling);
        } else {
            add_with_argument(candidates, row, entry->name);
        }
    }
}

// The candidate list for PREFIX (or null).
static vec<const char *> *candidate_list(const char *prefix)
{
    vec<const char *> *candidates = nullptr;
    for (uint32_t code = 0; code < option_count; code++) {
        const option_descriptor *row = &option_table[code];
        if (code == OPT_fsanitize_ || code == OPT_fsanitize_recover_) {
            add_sanitizer_candidates(candidates, code);
        } else if (row->variable_kind == VARKIND_ENUM) {
            for (const enum_value_entry *entry = enum_table[row->enum_index].values;
                 entry->text != nullptr; entry++)
                add_with_argument(candidates, row, entry->text);
            add_misspelling_candidates(candidates, row, option_text(row));
        } else if (row->class_flags & OPTCLASS_TARGET) {
            vec<const char *> *values = target_hooks.valid_option_values != nullptr
                                            ? target_hooks.valid_option_values(code, prefix)
                                            : nullptr;
            if (!vec_is_empty(values)) {
                for (const char *value : *values)
                    add_with_argument(candidates, row, value);
            } else {
                add_misspelling_candidates(candidates, row, option_text(row));
            }
            vec_free(values);
        } else {
            add_misspelling_candidates(candidates, row, option_text(row));
        }
    }
    return candidates;
}

void build_option_suggestions(option_suggester *suggester, const char *prefix)
{
    ORV_ASSERT_IN(suggester->candidates == nullptr, "build_option_suggestions");
    suggester->candidates = candidate_list(prefix);
}

// The candidate list without a prefix, which depends on the option table and
// the target's constant hooks alone: built on first use and kept to the end
// of the process, so that neither each unknown option nor each run of a
// process that runs the driver many times builds it again.
static vec<const char *> *unprefixed_candidates;

const char *suggest_option(option_suggester *suggester, const char *misspelled)
{
    if (suggester->candidates != nullptr)
        return find_closest_string(misspelled, suggester->candidates);
    if (unprefixed_candidates == nullptr)
        unprefixed_candidates = candidate_list(nullptr);
    return find_closest_string(misspelled, unprefixed_candidates);
}

void option_suggester_release(option_suggester *suggester)
{
    if (suggester->candidates != nullptr) {
        for (const char *candidate : *suggester->candidates)
            std::free(const_cast<char *>(candidate));
    }
    vec_free(suggester->candidates);
}

}  // namespace orv
