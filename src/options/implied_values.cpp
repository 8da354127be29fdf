// Reading and writing option variables by option code.
#include "options/implied.h"
#include "options/option_lookup.h"

namespace orv {

// A variable's value as a number; for bit-set options the bits themselves.
static int64_t load_variable(const option_descriptor *row, const void *variable)
{
    // Integer kinds read 64 bits when the option is marked wide and 32 bits otherwise.
    // Enumerations go through their enum table's loader. Strings and deferred lists give 1 for a
    // non-null pointer.
    switch (row->variable_kind) {
    case VARKIND_FLAG:
    case VARKIND_EQUALS:
    case VARKIND_CLEAR_BITS:
    case VARKIND_SET_BITS:
    case VARKIND_SIZE:
        if (row->bits & OPTBIT_WIDE)
            return *static_cast<const int64_t *>(variable);
        return *static_cast<const int32_t *>(variable);
    case VARKIND_ENUM:
        return enum_table[row->enum_index].load(variable);
    case VARKIND_STRING:
    case VARKIND_DEFERRED:
        return *static_cast<const void *const *>(variable) != nullptr;
    }
    return 0;
}

bool option_set_explicitly(const option_values *marks, uint32_t code)
{
    const option_descriptor *row = &option_table[code];
    // A null address, as for an option without a variable, reads as not set.
    const void *mark = option_variable_address(code, marks);
    if (mark == nullptr)
        return false;
    int64_t value = load_variable(row, mark);
    // For a bit-set option only its own bits in the mark word count: a mark word of 0b0100 with
    // the option's bits 0b0010 gives false.
    if (row->variable_kind == VARKIND_CLEAR_BITS || row->variable_kind == VARKIND_SET_BITS)
        return (value & row->value) != 0;
    return value != 0;
}

int64_t option_integer_value(const option_values *options, uint32_t code)
{
    const void *variable = option_variable_address(code, options);
    return variable != nullptr ? load_variable(&option_table[code], variable) : 0;
}

void set_option_value(option_values *options, uint32_t code, int64_t value)
{
    // No marks, handlers or diagnostic engine are passed, and the location is unknown.
    store_option_value(options, nullptr, code, value, nullptr, 0, UNKNOWN_LOCATION, nullptr);
}

void set_option_unless_explicit(option_values *options, const option_values *marks, uint32_t code,
                                int64_t value)
{
    if (!option_set_explicitly(marks, code))
        set_option_value(options, code, value);
}

}  // namespace orv
