// The switch table, the input list and the option vectors.
#include "driver/switches.h"

#include <cstring>

#include "driver/run_state_switches.h"
#include "support/xalloc.h"

namespace orv {

// Room for the entries and the terminator after them.
void grow_switch_table(void)
{
    if (switches.capacity == 0)
        switches.capacity = 16;
    else if (switches.count == switches.capacity)
        switches.capacity *= 2;
    else
        return;
    switches.entries = static_cast<switch_record *>(
        realloc_or_exit(switches.entries, (switches.capacity + 1) * sizeof(switch_record)));
}

void append_switch(const char *text, int arg_count, const char *const *args, bool checked,
                   bool recognized)
{
    grow_switch_table();
    switch_record *entry = &switches.entries[switches.count];
    entry->text = text + 1;
    if (arg_count != 0) {
        const char **copy =
            static_cast<const char **>(malloc_or_exit((arg_count + 1) * sizeof(const char *)));
        for (int i = 0; i < arg_count; i++)
            copy[i] = args[i];
        copy[arg_count] = nullptr;
        entry->args = copy;
    } else {
        entry->args = nullptr;
    }
    entry->live_flags = 0;
    entry->checked = checked;
    entry->recognized = recognized;
    entry->emit_mark = 0;
    switches.count++;
}

void terminate_switch_table(void)
{
    grow_switch_table();
    std::memset(&switches.entries[switches.count], 0, sizeof(switch_record));
}

static void grow_input_list(void)
{
    if (input_capacity == 0)
        input_capacity = 16;
    else if (input_count == input_capacity)
        input_capacity *= 2;
    else
        return;
    input_files = static_cast<input_file_record *>(
        realloc_or_exit(input_files, (input_capacity + 1) * sizeof(input_file_record)));
}

void append_input_file(const char *name, const char *language)
{
    grow_input_list();
    input_file_record *input = &input_files[input_count++];
    input->name = name;
    input->language = language;
    input->compiler = nullptr;
    input->compiled = 0;
    input->preprocessed = 0;
}

void terminate_input_list(void)
{
    grow_input_list();
    std::memset(&input_files[input_count], 0, sizeof(input_file_record));
}

static void append_option_copy(vec<char *> *&options, const char *text, size_t length)
{
    vec_push(options, strndup_or_exit(text, length));
}

void append_preprocessor_option(const char *text, size_t length)
{
    append_option_copy(preprocessor_options, text, length);
}

void append_assembler_option(const char *text, size_t length)
{
    append_option_copy(assembler_options, text, length);
}

void append_linker_option(const char *text, size_t length)
{
    append_option_copy(linker_options, text, length);
}

}  // namespace orv
