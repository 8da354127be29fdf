// Implied options and optimisation-level defaults. After an option has been
// handled, the implication handlers apply the options it stands for ("-Wextra"
// turns on a set of warnings; "-Wall" a set that depends on the language);
// the level defaults apply the optimisations of an "-O" level. Everything is
// applied as a generated option: it leaves no explicit mark, and an implied
// option is applied only when it was not set explicitly. Also the readers and
// writers of option variables by code that the handlers and the finishing
// checks share.
#pragma once

#include <cstdint>

#include "options/level_defaults.h"
#include "options/option_apply.h"

namespace orv {

// Whether MARKS records option CODE as set explicitly (its mark slot, or for
// a bit-set option its bits, non-zero). False for an option without variable.
bool option_set_explicitly(const option_values *marks, uint32_t code);

// The value of option CODE's variable: integers as stored, enumerations as
// their value, strings and lists 1 when present; 0 without a variable.
int64_t option_integer_value(const option_values *options, uint32_t code);

// Stores VALUE into option CODE's variable as the option itself would,
// without mark, handlers or implications.
void set_option_value(option_values *options, uint32_t code, int64_t value);

// set_option_value unless MARKS records the option as set explicitly.
void set_option_unless_explicit(option_values *options, const option_values *marks, uint32_t code,
                                int64_t value);

// How the value of an implied option follows from the trigger's value V.
enum implied_value_rule : uint8_t {
    IMPLY_SAME,         // V
    IMPLY_WHEN_ON,      // N when V is non-zero, else 0
    IMPLY_LEVEL_ABOVE,  // 1 when V is non-zero and the trigger's variable exceeds N
    IMPLY_BOTH_ON,      // 1 when the variables of both options of BOTH are non-zero
};

// One implication: TRIGGER, once handled, implies IMPLIED.
struct implication {
    uint16_t trigger;
    uint16_t implied;
    implied_value_rule rule;
    int8_t n;
    uint16_t both[2];
};

struct implication_table {
    const implication *rules;  // in the order they are applied
    uint32_t count;
};

// Generated from options.def: the implications of the language-independent
// options, and those of each language in the order of language_name_list.
extern const implication_table common_implications;
extern const implication_table language_implications[language_count];

// The implications of the language-independent options. Always true.
bool common_handle_option_auto(option_values *options, option_values *marks,
                               const parsed_option *decoded, uint32_t language_mask, int kind,
                               location_t location, const option_handler_set *handlers,
                               diagnostic_engine *engine);

// The implications of each language's options, in the order of
// language_name_list. Always true.
bool ada_handle_option_auto(option_values *options, option_values *marks,
                            const parsed_option *decoded, uint32_t language_mask, int kind,
                            location_t location, const option_handler_set *handlers,
                            diagnostic_engine *engine);
bool adascil_handle_option_auto(option_values *options, option_values *marks,
                                const parsed_option *decoded, uint32_t language_mask, int kind,
                                location_t location, const option_handler_set *handlers,
                                diagnostic_engine *engine);
bool adawhy_handle_option_auto(option_values *options, option_values *marks,
                               const parsed_option *decoded, uint32_t language_mask, int kind,
                               location_t location, const option_handler_set *handlers,
                               diagnostic_engine *engine);
bool brig_handle_option_auto(option_values *options, option_values *marks,
                             const parsed_option *decoded, uint32_t language_mask, int kind,
                             location_t location, const option_handler_set *handlers,
                             diagnostic_engine *engine);
bool c_handle_option_auto(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers,
                          diagnostic_engine *engine);
bool cxx_handle_option_auto(option_values *options, option_values *marks,
                            const parsed_option *decoded, uint32_t language_mask, int kind,
                            location_t location, const option_handler_set *handlers,
                            diagnostic_engine *engine);
bool d_handle_option_auto(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers,
                          diagnostic_engine *engine);
bool fortran_handle_option_auto(option_values *options, option_values *marks,
                                const parsed_option *decoded, uint32_t language_mask, int kind,
                                location_t location, const option_handler_set *handlers,
                                diagnostic_engine *engine);
bool lto_handle_option_auto(option_values *options, option_values *marks,
                            const parsed_option *decoded, uint32_t language_mask, int kind,
                            location_t location, const option_handler_set *handlers,
                            diagnostic_engine *engine);
bool ltopeek_handle_option_auto(option_values *options, option_values *marks,
                                const parsed_option *decoded, uint32_t language_mask, int kind,
                                location_t location, const option_handler_set *handlers,
                                diagnostic_engine *engine);
bool objc_handle_option_auto(option_values *options, option_values *marks,
                             const parsed_option *decoded, uint32_t language_mask, int kind,
                             location_t location, const option_handler_set *handlers,
                             diagnostic_engine *engine);
bool objcxx_handle_option_auto(option_values *options, option_values *marks,
                               const parsed_option *decoded, uint32_t language_mask, int kind,
                               location_t location, const option_handler_set *handlers,
                               diagnostic_engine *engine);

// Applies ROW for the optimisation state LEVEL, SIZE, FAST, DEBUG: its value
// when the row's kind suits the state, else (for an argument-less option with
// a negative form that is not a parameter) the inverted value. The marks are
// not consulted.
void maybe_default_option(option_values *options, option_values *marks,
                          const level_default_entry *row, int level, bool size, bool fast,
                          bool debug, uint32_t language_mask, const option_handler_set *handlers,
                          location_t location, diagnostic_engine *engine);

// Determines the optimisation state from the "-O" options of DECODED[1..COUNT-1]
// (the last one wins) and applies the level default tables, common and target.
void apply_optimization_level_defaults(option_values *options, option_values *marks,
                                       const parsed_option *decoded, uint32_t count,
                                       location_t location, uint32_t language_mask,
                                       const option_handler_set *handlers,
                                       diagnostic_engine *engine);

}  // namespace orv
