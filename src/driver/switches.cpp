// The switch table, the input list and the option vectors.
#include "driver/switches.h"

#include <cstring>

#include "driver/run_state_parsed.h"
#include "support/xalloc.h"

namespace orv {

// Room for the entries and the terminator after them.
void grow_switch_table(parsed_state &parsed)
{
    // Capacity 0 means nothing is allocated yet, so the first call allocates 16. The table grows
    // only when it is full; otherwise it is left as it is. One extra record is always allocated
    // for the terminator. For example, a table with count 16 and capacity 16 becomes capacity 32
    // with 33 records.
    if (parsed.switches.capacity == 0)
        parsed.switches.capacity = 16;
    else if (parsed.switches.count == parsed.switches.capacity)
        parsed.switches.capacity *= 2;
    else
        return;
    parsed.switches.entries = static_cast<switch_record *>(realloc_or_exit(
        parsed.switches.entries, (parsed.switches.capacity + 1) * sizeof(switch_record)));
}

void append_switch(parsed_state &parsed, const char *text, int arg_count, const char *const *args,
                   bool checked, bool recognized)
{
    grow_switch_table(parsed);
    switch_record *entry = &parsed.switches.entries[parsed.switches.count];
    // Stores a pointer just past the '-' inside TEXT, not a copy, so TEXT must stay alive as long
    // as the table does.
    entry->text = text + 1;
    if (arg_count != 0) {
        // Only the array of pointers is new; the argument strings are shared with ARGS. For
        // example, arg_count 2 gives three slots, the last one null.
        const char **copy =
            static_cast<const char **>(malloc_or_exit((arg_count + 1) * sizeof(const char *)));
        for (int i = 0; i < arg_count; i++)
            copy[i] = args[i];
        copy[arg_count] = nullptr;
        entry->args = copy;
    } else {
        entry->args = nullptr;
    }
    // Flags start cleared; the spec interpreter sets them later.
    entry->live_flags = 0;
    entry->checked = checked;
    entry->recognized = recognized;
    entry->emit_mark = 0;
    parsed.switches.count++;
}

void terminate_switch_table(parsed_state &parsed)
{
    // Calling grow first also allocates an empty table. The slot at entries[count] always exists,
    // because the array holds capacity + 1 records.
    grow_switch_table(parsed);
    std::memset(&parsed.switches.entries[parsed.switches.count], 0, sizeof(switch_record));
}

static void grow_input_list(parsed_state &parsed)
{
    if (parsed.input_capacity == 0)
        parsed.input_capacity = 16;
    else if (parsed.input_count == parsed.input_capacity)
        parsed.input_capacity *= 2;
    else
        return;
    // Same growth rule as the switch table, with one extra record for the terminating input.
    parsed.input_files = static_cast<input_file_record *>(realloc_or_exit(
        parsed.input_files, (parsed.input_capacity + 1) * sizeof(input_file_record)));
}

void append_input_file(parsed_state &parsed, const char *name, const char *language)
{
    grow_input_list(parsed);
    input_file_record *input = &parsed.input_files[parsed.input_count++];
    input->name = name;
    input->language = language;
    // No compiler is chosen yet, and both flags stay 0 until the input's spec runs.
    input->compiler = nullptr;
    input->compiled = 0;
    input->preprocessed = 0;
}

void terminate_input_list(parsed_state &parsed)
{
    grow_input_list(parsed);
    // Zeroing the slot after the last input gives the null name that ends the list.
    std::memset(&parsed.input_files[parsed.input_count], 0, sizeof(input_file_record));
}

static void append_option_copy(vec<char *> *&options, const char *text, size_t length)
{
    // The copy is an owned, NUL-terminated string of exactly LENGTH bytes, so TEXT may be part of
    // a longer string. The vector pointer is passed by reference, so vec_push works on the member
    // of PARSED itself.
    vec_push(options, strndup_or_exit(text, length));
}

void append_preprocessor_option(parsed_state &parsed, const char *text, size_t length)
{
    append_option_copy(parsed.preprocessor_options, text, length);
}

void append_assembler_option(parsed_state &parsed, const char *text, size_t length)
{
    append_option_copy(parsed.assembler_options, text, length);
}

void append_linker_option(parsed_state &parsed, const char *text, size_t length)
{
    append_option_copy(parsed.linker_options, text, length);
}

}  // namespace orv
