// Reading one command-line option: reporting, storing, handling.
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "options/option_apply.h"
#include "options/spellcheck.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// Joins the candidates with single spaces into a new malloc'd string stored in *TEXT, which the
// caller frees. The length sum counts each name plus one separator, so the extra byte covers the
// terminator: "a" and "bc" give 5 bytes for "a bc". The result is find_closest_string's pick and
// may be null.
const char *closest_candidate_hint(const char *argument, char **text,
                                   const vec<const char *> *candidates)
{
    size_t length = 0;
    for (const char *candidate : *candidates)
        length += std::strlen(candidate) + 1;
    char *joined = static_cast<char *>(malloc_or_exit(length + 1));
    char *p = joined;
    for (const char *candidate : *candidates) {
        if (p != joined)
            *p++ = ' ';
        size_t n = std::strlen(candidate);
        std::memcpy(p, candidate, n);
        p += n;
    }
    *p = '\0';
    *text = joined;
    return find_closest_string(argument, candidates);
}

// The error and the note for a word that names no value of the option's
// enumeration.
static void report_bad_enum_value(location_t location, const option_descriptor *row,
                                  const char *option_text, const char *argument,
                                  uint32_t language_mask)
{
    // enum_index selects the option's enumeration in enum_table.
    const enum_descriptor *e = &enum_table[row->enum_index];
    // Groups the error with the note that follows so the two are reported together.
    diagnostic_group_enter();
    // A custom message receives the unrecognized word; the default message names the option as it
    // was typed.
    if (e->unknown_message != nullptr)
        error_at(location, e->unknown_message, argument);
    else
        error_at(location, "unrecognized argument in option %qs", option_text);
    vec<const char *> *candidates = nullptr;
    // The value list ends at an entry with null text. Values flagged ENUM_DRIVER_ONLY are offered
    // only when the language mask includes OPTCLASS_DRIVER.
    for (const enum_value_entry *entry = e->values; entry->text != nullptr; entry++) {
        if (!(entry->flags & ENUM_DRIVER_ONLY) || (language_mask & OPTCLASS_DRIVER))
            vec_push(candidates, entry->text);
    }
    char *list = nullptr;
    const char *hint = closest_candidate_hint(argument, &list, candidates);
    // orv::option_text(row) is the option's table spelling. The qualifier is needed because the
    // option_text parameter, the text as typed, hides the function.
    if (hint != nullptr)
        inform(location, "valid arguments to %qs are: %s; did you mean %qs?", orv::option_text(row),
               list, hint);
    else
        inform(location, "valid arguments to %qs are: %s", orv::option_text(row), list);
    // The joined list is freed only after both reports have used it.
    std::free(list);
    vec_free(candidates);
    diagnostic_group_leave();
}

bool report_decode_errors(location_t location, uint32_t code, const char *option_text,
                          const char *argument, uint32_t errors, uint32_t language_mask)
{
    // Error bits are tested in a fixed order and only the first match is reported, so an option
    // with both a missing argument and a bad integer gets only the missing-argument error. The
    // result is false when none of these bits is set; a lone OPTERR_WRONG_LANGUAGE, for example,
    // is left to the caller.
    const option_descriptor *row = &option_table[code];
    if (errors & OPTERR_UNSUPPORTED) {
        error_at(location, "command-line option %qs is not supported by this configuration",
                 option_text);
        return true;
    }
    if (errors & OPTERR_MISSING_ARGUMENT) {
        if (option_missing_message(row) != nullptr)
            error_at(location, option_missing_message(row), option_text);
        else
            error_at(location, "missing argument to %qs", option_text);
        return true;
    }
    if (errors & OPTERR_BAD_INTEGER) {
        if (row->bits & OPTBIT_SIZE_SUFFIX)
            error_at(location,
                     "argument to %qs should be a non-negative integer optionally followed by a "
                     "size unit",
                     orv::option_text(row));
        else
            error_at(location, "argument to %qs should be a non-negative integer",
                     orv::option_text(row));
        return true;
    }
    if (errors & OPTERR_OUT_OF_RANGE) {
        error_at(location, "argument to %qs is not between %d and %d", orv::option_text(row),
                 row->range_min, row->range_max);
        return true;
    }
    if (errors & OPTERR_BAD_ENUM_VALUE) {
        report_bad_enum_value(location, row, option_text, argument, language_mask);
        return true;
    }
    return false;
}

bool apply_decoded_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers, bool generated,
                          diagnostic_engine *engine)
{
    const option_descriptor *row = &option_table[decoded->code];
    // Generated options are stored with a null MARKS, so MARKS is not passed for them.
    if (row->variable_offset != OPTION_NO_VARIABLE)
        store_option_value(options, generated ? nullptr : marks, decoded->code, decoded->value,
                           decoded->argument, kind, location, engine);
    // Handlers run in table order, and only those whose class mask shares a bit with the option's
    // class flags. The first handler that returns false ends the loop, and the later handlers are
    // skipped.
    for (uint32_t i = 0; i < handlers->handler_count; i++) {
        const option_handler_entry *entry = &handlers->handlers[i];
        if (!(entry->class_mask & row->class_flags))
            continue;
        if (!entry->handler(options, marks, decoded, language_mask, kind, location, handlers,
                            engine, handlers->target_override))
            return false;
    }
    return true;
}

bool apply_generated_option(option_values *options, option_values *marks, uint32_t code,
                            const char *argument, int64_t value, uint32_t language_mask, int kind,
                            location_t location, const option_handler_set *handlers, bool generated,
                            diagnostic_engine *engine)
{
    parsed_option decoded;
    // Builds the record that decoding would have made, so a program-made option follows the same
    // storing and handling path.
    generate_option(code, argument, value, language_mask, &decoded);
    return apply_decoded_option(options, marks, &decoded, language_mask, kind, location, handlers,
                                generated, engine);
}

void read_cmdline_option(option_values *options, option_values *marks, const parsed_option *decoded,
                         location_t location, uint32_t language_mask,
                         const option_handler_set *handlers, diagnostic_engine *engine)
{
    // The option's warning is given before any other check, even for an option rejected below.
    if (decoded->warning_text != nullptr)
        warning_at(location, 0, decoded->warning_text, decoded->original_text);

    if (decoded->code == OPTION_UNKNOWN) {
        // The unknown-option hook decides whether the error is reported now; when it returns
        // false, nothing is reported here.
        if (handlers->unknown_option(decoded, handlers))
            error_at(location, "unrecognized command-line option %qs", decoded->argument);
        return;
    }
    if (decoded->code == OPTION_IGNORED)
        return;
    if (decoded->code == OPTION_WITHDRAWN) {
        // A value of 0, the negative form of a withdrawn switch, is accepted silently.
        if (decoded->value != 0)
            warning_at(location, 0, "switch %qs is no longer supported", decoded->original_text);
        return;
    }
    // When report_decode_errors returns false, the only bit it leaves is the wrong-language one,
    // which is handled next.
    if (decoded->errors != 0 &&
        report_decode_errors(location, decoded->code, decoded->original_text, decoded->argument,
                             decoded->errors, language_mask))
        return;
    if (decoded->errors & OPTERR_WRONG_LANGUAGE) {
        handlers->wrong_language(decoded, language_mask, handlers);
        return;
    }
    // No other error bit can reach this point.
    ORV_ASSERT_IN(decoded->errors == 0, "read_cmdline_option");
    // Applied as kind 0 and not generated, so MARKS is passed to the store. A handler that returns
    // false is reported as an unrecognized option under its original text.
    if (!apply_decoded_option(options, marks, decoded, language_mask, 0, location, handlers, false,
                              engine))
        error_at(location, "unrecognized command-line option %qs", decoded->original_text);
}

}  // namespace orv
