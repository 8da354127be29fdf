// The interpreter's state, its main loop, and how arguments and commands end.
#include "driver/spec_interp.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/env_manager.h"
#include "driver/process_command.h"
#include "driver/run_state_compilation.h"
#include "driver/run_state_installation.h"
#include "driver/run_state_interpreter.h"
#include "driver/run_state_storage.h"
#include "driver/run_state_switches.h"
#include "driver/search_paths.h"
#include "driver/spec_escapes.h"
#include "driver/temp_files.h"
#include "options/option_apply.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

void empty_command_vector(vec<const char *> **buffer)
{
    if (*buffer != nullptr)
        (*buffer)->count = 0;
}

void push_spec_argument(const char *text, int delete_always, int delete_on_failure)
{
    vec<const char *> *&buffer = inside_response_file ? response_file_buffer : command_buffer;
    if (buffer == nullptr)
        vec_reserve_exact(buffer, 4);
    vec_push(buffer, text);
    if (delete_always != 0 || delete_on_failure != 0) {
        const char *name = text;
        if (text[0] == '-' && std::strchr(text, '=') != nullptr)
            name = std::strrchr(text, '=') + 1;
        note_temporary_file(name, delete_always, delete_on_failure);
    }
}

const char *keep_spec_text(const char *text, size_t length)
{
    size_t pending_length = obstack_object_size(&driver_obstack);
    const char *pending = static_cast<const char *>(obstack_finish(&driver_obstack));
    obstack_grow0(&driver_obstack, text, length);
    const char *copy = static_cast<const char *>(obstack_finish(&driver_obstack));
    obstack_grow(&driver_obstack, pending, pending_length);
    return copy;
}

// The full name of TEXT on the startfile search path, kept with the other
// arguments; null when it is not found.
static const char *locate_startfile(const char *text)
{
    char *full = locate_file_on_prefixes(&startfile_search_path, text, MOXIT_R_OK, true);
    if (full == nullptr)
        return nullptr;
    const char *copy = keep_spec_text(full, std::strlen(full));
    free(full);
    return copy;
}

void note_derived_name(size_t start, size_t base_end)
{
    derived_name_start = static_cast<int>(start);
    derived_name_base_end = static_cast<int>(base_end);
}

void finish_spec_argument(void)
{
    size_t length = obstack_object_size(&driver_obstack);
    obstack_1grow(&driver_obstack, '\0');
    const char *text = static_cast<const char *>(obstack_finish(&driver_obstack));
    // Every output the driver names after an input is final here, however
    // the spec built it.
    if (derived_name_start >= 0 && length > static_cast<size_t>(derived_name_base_end))
        refuse_output_naming_input(text + derived_name_start);
    derived_name_start = -1;
    if (arg_is_library_file != 0) {
        const char *full = locate_startfile(text);
        if (full != nullptr)
            text = full;
    }
    if (arg_is_linker_script != 0) {
        const char *full = locate_startfile(text);
        if (full == nullptr) {
            error_at(UNKNOWN_LOCATION,
                     "unable to locate default linker script %qs in the library search paths",
                     text);
            argument_in_progress = 0;
            return;
        }
        push_spec_argument("--script", 0, 0);
        text = full;
    }
    push_spec_argument(text, delete_this_argument, arg_is_output_file);
    if (arg_is_output_file != 0)
        set_current_output_name(text);
    argument_in_progress = 0;
}

static void end_argument_in_progress(void)
{
    if (argument_in_progress != 0)
        finish_spec_argument();
}

// True when the last argument of the command is exactly "|".
static bool command_ends_in_pipe(void)
{
    return !vec_is_empty(command_buffer) && std::strcmp(vec_last(command_buffer), "|") == 0;
}

void start_new_command(void)
{
    empty_command_vector(&command_buffer);
    empty_command_vector(&response_file_buffer);
    argument_in_progress = 0;
    delete_this_argument = 0;
    arg_is_output_file = 0;
    arg_is_library_file = 0;
    arg_is_linker_script = 0;
    command_reads_pipe = 0;
    derived_name_start = -1;
}

// A newline: the command ends and runs, or under -pipe goes on over the line
// break after a "|".
static int end_command_at_newline(void)
{
    // A command cannot end inside a spec function's arguments (a specs file
    // may write such a newline).
    if (spec_function_depth != 0)
        fatal_error(UNKNOWN_LOCATION, "newline in the arguments of a spec function");
    end_argument_in_progress();
    if (command_ends_in_pipe()) {
        if (active_option_values.x_pipe != 0) {
            command_reads_pipe = 1;
            return 0;
        }
        vec_pop(command_buffer);
    }
    export_switches_for_children();
    if (!vec_is_empty(command_buffer)) {
        int value = command_sink(command_buffer);
        if (value != 0)
            return value;
    }
    start_new_command();
    return 0;
}

int interpret_spec(const char *spec, bool inside_switch, const char *matched)
{
    if (inside_switch && spec[0] == '\0') {
        argument_in_progress = 1;
        if (spec_function_depth != 0)
            finish_spec_argument();
        return 0;
    }

    const char *p = spec;
    while (*p != '\0') {
        char c = *p++;
        if (inside_switch) {
            obstack_1grow(&driver_obstack, c);
            argument_in_progress = 1;
            continue;
        }
        switch (c) {
        case '\n': {
            int value = end_command_at_newline();
            if (value != 0)
                return value;
            break;
        }
        case '|':
            end_argument_in_progress();
            obstack_1grow(&driver_obstack, '|');
            argument_in_progress = 1;
            break;
        case ' ':
        case '\t':
            end_argument_in_progress();
            delete_this_argument = 0;
            arg_is_output_file = 0;
            arg_is_library_file = 0;
            arg_is_linker_script = 0;
            break;
        case '\\':
            // The next character is ordinary, whatever it is.
            if (*p != '\0') {
                obstack_1grow(&driver_obstack, *p++);
                argument_in_progress = 1;
            }
            break;
        case '%': {
            int result = 0;
            p = interpret_escape(spec, p, matched, &result);
            if (p == nullptr)
                return result;
            break;
        }
        default:
            obstack_1grow(&driver_obstack, c);
            argument_in_progress = 1;
            break;
        }
    }

    if (spec_function_depth != 0)
        end_argument_in_progress();
    return 0;
}

int interpret_spec_fresh(const char *spec, const char *matched)
{
    // The expansion bound counts from the outermost run.
    if (spec_run_depth++ == 0)
        spec_expansion_size = 0;
    start_new_command();
    suffix_substitution = nullptr;
    // A specs file included while the spec runs may replace the text (the
    // link command, a compilers-table row): it runs from a copy of its own.
    char *copy = strdup_or_exit(spec);
    int result = interpret_spec(copy, false, matched);
    std::free(copy);
    end_argument_in_progress();
    spec_run_depth--;
    return result;
}

int finish_spec_command(void)
{
    if (command_ends_in_pipe())
        vec_pop(command_buffer);
    export_switches_for_children();
    if (vec_is_empty(command_buffer))
        return 0;
    return command_sink(command_buffer);
}

int run_spec(const char *spec)
{
    int result = interpret_spec_fresh(spec, nullptr);
    if (result != 0)
        return result;
    return finish_spec_command();
}

void insert_spec_argument(const char *text)
{
    interpret_spec(text, true, nullptr);
    interpret_spec(" ", false, nullptr);
}

void select_input_file(const char *name)
{
    input_name = name;
    input_name_length = std::strlen(name);
    input_base_text = path_basename(name);
    base_name_with_suffix_length = std::strlen(input_base_text);
    base_name_length = base_name_with_suffix_length;
    input_suffix_text = "";
    for (size_t i = base_name_length; i-- > 1;) {
        if (input_base_text[i] == '.') {
            base_name_length = i;
            input_suffix_text = input_base_text + i + 1;
            break;
        }
    }
    input_stat_state = 0;
}

void set_current_output_name(const char *text)
{
    if (output_names != nullptr && current_input_index >= 0 && current_input_index < input_count)
        output_names[current_input_index] = text;
}

}  // namespace orv
