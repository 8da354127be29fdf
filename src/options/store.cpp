// The options records and the storage of a value by the row's variable kind.
#include <cstring>

#include "options/option_apply.h"
#include "options/option_lookup.h"
#include "options/target_hooks.h"
#include "support/assertion.h"

namespace orv {

option_values active_option_values;
option_values explicit_option_marks;

// Needs the option obstack to be started. Copies the defaults, then sets a few fields by hand. The
// target's initialiser runs last, so it sees those values and can override any of them.
void init_options_struct(option_values *options, option_values *marks)
{
    ORV_ASSERT_IN(option_obstack_started(), "init_options_struct");
    *options = default_option_values;
    // Marks may be null; then only the values record is set up.
    if (marks != nullptr)
        std::memset(static_cast<void *>(marks), 0, sizeof *marks);
    options->flag_signed_char = 1;
    options->x_fshort_enums = 2;
    options->target_flags = int32_t(target_hooks.default_target_flags);
    options->x_funwind_tables = target_hooks.unwind_tables_default;
    target_hooks.values_initialiser(options);
}

// Integer variables are 32 bits wide, or 64 with the wide bit.
static int64_t load_integer(const option_descriptor *row, const void *variable)
{
    if (row->bits & OPTBIT_WIDE)
        return *static_cast<const int64_t *>(variable);
    return *static_cast<const int32_t *>(variable);
}

static void store_integer(const option_descriptor *row, void *variable, int64_t value)
{
    if (row->bits & OPTBIT_WIDE)
        *static_cast<int64_t *>(variable) = value;
    else
        *static_cast<int32_t *>(variable) = int32_t(value);
}

// Looks up the option's row and the address of its variable in OPTIONS, then writes VALUE or
// ARGUMENT there as the row's variable kind dictates. When MARKS is given, the variable at the
// same place in MARKS records that the option was set.
void store_option_value(option_values *options, option_values *marks, uint32_t code, int64_t value,
                        const char *argument, int kind, location_t location,
                        diagnostic_engine *engine)
{
    const option_descriptor *row = &option_table[code];
    void *variable = option_variable_address(code, options);
    // An option without a variable stores nothing, and its diagnostic kind is not changed either,
    // because this return comes before the reclassification.
    if (variable == nullptr)
        return;
    void *mark = marks != nullptr ? option_variable_address(code, marks) : nullptr;
    // A non-zero KIND changes the option's diagnostic kind at LOCATION before the value is stored.
    if (kind != 0 && engine != nullptr)
        diagnostic_engine_reclassify(engine, int(code), kind, location);

    switch (row->variable_kind) {
    case VARKIND_FLAG:
        store_integer(row, variable, value);
        if (mark != nullptr)
            store_integer(row, mark, 1);
        break;
    case VARKIND_EQUALS:
        // On stores the row's value. Off stores 0, or 1 when the row's value is itself 0, so an
        // off option never equals its on value. For example, a row value of 3 with VALUE 0 stores
        // 0, and a row value of 0 with VALUE 0 stores 1.
        store_integer(row, variable, value != 0 ? row->value : (row->value == 0 ? 1 : 0));
        if (mark != nullptr)
            store_integer(row, mark, 1);
        break;
    case VARKIND_CLEAR_BITS:
    case VARKIND_SET_BITS: {
        int64_t bits = load_integer(row, variable);
        // Bits are set when "on" matches the kind: SET_BITS with a non-zero VALUE sets them, and
        // CLEAR_BITS with a zero VALUE also sets them. Every other case clears them.
        if ((value != 0) == (row->variable_kind == VARKIND_SET_BITS))
            bits |= row->value;
        else
            bits &= ~row->value;
        store_integer(row, variable, bits);
        if (mark != nullptr)
            store_integer(row, mark, load_integer(row, mark) | row->value);
        break;
    }
    case VARKIND_SIZE:
        store_integer(row, variable, value);
        // Unlike the other integer kinds, the mark of a size option holds the value itself, not 1.
        if (mark != nullptr)
            store_integer(row, mark, value);
        break;
    case VARKIND_STRING:
        *static_cast<const char **>(variable) = argument;
        if (mark != nullptr)
            *static_cast<const char **>(mark) = "";
        break;
    case VARKIND_ENUM: {
        const enum_descriptor *e = &enum_table[row->enum_index];
        // The enumeration's own store function writes the value, so the variable's width follows
        // the enum descriptor, not the row's wide bit.
        e->store(variable, int32_t(value));
        if (mark != nullptr)
            e->store(mark, 1);
        break;
    }
    case VARKIND_DEFERRED: {
        // The push may move the list, so the new pointer is written back. The mark gets the same
        // list pointer, so both records share one list.
        vec<deferred_option> *list = *static_cast<vec<deferred_option> **>(variable);
        vec_push(list, deferred_option{code, argument, int32_t(value)});
        *static_cast<vec<deferred_option> **>(variable) = list;
        if (mark != nullptr)
            *static_cast<vec<deferred_option> **>(mark) = list;
        break;
    }
    }
}

// Returns 1 for on, 0 for off, and -1 when the state can't be told. An option limited to languages
// outside LANGUAGE_MASK, and not common, counts as off.
int option_on_off_state(uint32_t code, uint32_t language_mask, const option_values *options)
{
    const option_descriptor *row = &option_table[code];
    if ((row->class_flags & OPTCLASS_LANGUAGES) && !(row->class_flags & OPTCLASS_COMMON) &&
        !(row->class_flags & language_mask))
        return 0;
    const void *variable = option_variable_address(code, options);
    if (variable == nullptr)
        return -1;
    switch (row->variable_kind) {
    case VARKIND_FLAG:
        return load_integer(row, variable) != 0;
    case VARKIND_EQUALS:
        return load_integer(row, variable) == row->value;
    case VARKIND_CLEAR_BITS:
        return (load_integer(row, variable) & row->value) == 0;
    case VARKIND_SET_BITS:
        return (load_integer(row, variable) & row->value) != 0;
    case VARKIND_SIZE:
        // For size options, -1 counts as unset.
        return load_integer(row, variable) != -1;
    case VARKIND_STRING:
    case VARKIND_ENUM:
    case VARKIND_DEFERRED:
        break;
    }
    return -1;
}

bool capture_option_state(const option_values *options, uint32_t code, option_state_capture *state)
{
    const option_descriptor *row = &option_table[code];
    const void *variable = option_variable_address(code, options);
    if (variable == nullptr)
        return false;
    switch (row->variable_kind) {
    case VARKIND_FLAG:
    case VARKIND_EQUALS:
    case VARKIND_SIZE:
        state->data = variable;
        state->size = (row->bits & OPTBIT_WIDE) ? 8 : 4;
        return true;
    case VARKIND_CLEAR_BITS:
    case VARKIND_SET_BITS:
        // The bit kinds are captured as one on/off byte. The all-ones language mask keeps the
        // language check from forcing 0. The byte lives inside STATE, so data points into STATE
        // itself.
        state->byte = char(option_on_off_state(code, 0xffffffff, options));
        state->data = &state->byte;
        state->size = 1;
        return true;
    case VARKIND_STRING: {
        const char *text = *static_cast<const char *const *>(variable);
        // A null string is captured as an empty one; the size includes the terminator.
        if (text == nullptr)
            text = "";
        state->data = text;
        state->size = std::strlen(text) + 1;
        return true;
    }
    case VARKIND_ENUM:
        state->data = variable;
        state->size = enum_table[row->enum_index].variable_size;
        return true;
    case VARKIND_DEFERRED:
        // Deferred lists have no captured form, so the function returns false.
        break;
    }
    return false;
}

}  // namespace orv
