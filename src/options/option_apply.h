// Acting on decoded options: reporting their decoding errors, storing their
// values into an options record by the row's variable kind, marking them as
// set explicitly, and calling the handlers registered for their classes. Also
// the options records themselves, the generated application of options made
// up by the program, warning control, and the helpers for the quoted option
// lists handed to later stages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostic.h"
#include "options/option_decode.h"
#include "support/obstack.h"
#include "support/vec.h"

namespace orv {

struct option_handler_set;

using option_handler_fn = bool (*)(option_values *options, option_values *marks,
                                   const parsed_option *decoded, uint32_t language_mask, int kind,
                                   location_t location, const option_handler_set *handlers,
                                   diagnostic_engine *engine, void (*target_override)());

struct option_handler_entry {
    option_handler_fn handler;
    uint32_t class_mask;
};

struct option_handler_set {
    // True: report the unknown option now; false: the caller keeps it. Both
    // callbacks receive the set they belong to, as the handlers do.
    bool (*unknown_option)(const parsed_option *decoded, const option_handler_set *handlers);
    void (*wrong_language)(const parsed_option *decoded, uint32_t language_mask,
                           const option_handler_set *handlers);
    void (*target_override)();
    uint32_t handler_count;
    option_handler_entry handlers[3];
};

// An entry of a deferred option's list.
struct deferred_option {
    uint32_t code;
    const char *argument;
    int32_t value;
};

// The values in force and the marks of the options set on the command line.
extern option_values active_option_values;
extern option_values explicit_option_marks;

// Needs the option obstack. Copies the default image into OPTIONS, clears
// MARKS (when given) and applies the target's initial settings.
void init_options_struct(option_values *options, option_values *marks);

void read_cmdline_option(option_values *options, option_values *marks, const parsed_option *decoded,
                         location_t location, uint32_t language_mask,
                         const option_handler_set *handlers, diagnostic_engine *engine);

bool apply_decoded_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers, bool generated,
                          diagnostic_engine *engine);

bool apply_generated_option(option_values *options, option_values *marks, uint32_t code,
                            const char *argument, int64_t value, uint32_t language_mask, int kind,
                            location_t location, const option_handler_set *handlers, bool generated,
                            diagnostic_engine *engine);

// MARKS may be null (nothing is marked).
void store_option_value(option_values *options, option_values *marks, uint32_t code, int64_t value,
                        const char *argument, int kind, location_t location,
                        diagnostic_engine *engine);

// OPTION_TEXT is the option as typed. True when something was reported.
bool report_decode_errors(location_t location, uint32_t code, const char *option_text,
                          const char *argument, uint32_t errors, uint32_t language_mask);

void control_warning_option(uint32_t code, int kind, const char *argument, bool enable,
                            location_t location, uint32_t language_mask,
                            const option_handler_set *handlers, option_values *options,
                            option_values *marks, diagnostic_engine *engine);

// 1 on, 0 off, -1 not an on/off option.
int option_on_off_state(uint32_t code, uint32_t language_mask, const option_values *options);

struct option_state_capture {
    const void *data;
    size_t size;
    char byte;  // holds the on/off state of bit-set options
};

bool capture_option_state(const option_values *options, uint32_t code, option_state_capture *state);

// Splits a quoted option list ('a' 'b' ..., a quote inside written '\'' ) into
// words (in a copy on the option obstack); the word pointers and a final null
// are grown on OB and returned; the count excludes the null. An unterminated
// word is a fatal error.
char **split_quoted_options(const char *text, obstack *ob, uint32_t *count);

// Appends " '-Xassembler' 'WORD'" for each word of TEXT to the object growing
// on OB.
void quote_options_for_assembler(const char *text, obstack *ob);

// The candidates joined with blanks (a new heap string in *TEXT, which the
// caller frees) and the closest of them to ARGUMENT, or null.
const char *closest_candidate_hint(const char *argument, char **text,
                                   const vec<const char *> *candidates);

}  // namespace orv
