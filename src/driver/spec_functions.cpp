// The spec-function table and the calling convention of %:NAME(ARGS): the
// caller's command, flags, response-file state and argument under
// construction are put aside while ARGS is interpreted into fresh buffers
// and the handler runs, and are back as they were afterwards.
#include "driver/spec_functions.h"

#include <cstring>

#include "diagnostics/report.h"
#include "driver/host_cpu.h"
#include "driver/run_state_interpreter.h"
#include "driver/run_state_storage.h"
#include "driver/spec_interp.h"
#include "support/xalloc.h"

namespace orv {

// The host processor's options, kept for the run.
static const char *local_cpu_detect_spec_function(int argc, const char **argv)
{
    char *text = detect_host_cpu(argc, argv);
    return text == nullptr ? nullptr : keep_spec_result(text);
}

const spec_function spec_function_table[] = {
    {"getenv", spec_fn_getenv},
    {"if-exists", spec_fn_if_exists},
    {"if-exists-else", spec_fn_if_exists_else},
    {"sanitize", spec_fn_sanitize},
    {"replace-outfile", replace_outfile_spec_function},
    {"remove-outfile", remove_outfile_spec_function},
    {"version-compare", version_compare_spec_function},
    {"include", include_spec_function},
    {"find-file", find_file_spec_function},
    {"find-plugindir", find_plugindir_spec_function},
    {"print-asm-header", spec_fn_print_asm_header},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
    {"compare-debug-self-opt", spec_fn_compare_debug_self_opt},
    {"compare-debug-auxbase-opt", spec_fn_compare_debug_auxbase_opt},
    {"pass-through-libs", spec_fn_pass_through_libs},
    {"replace-extension", spec_fn_replace_extension},
    {"gt", greater_than_spec_func},
    {"debug-level-gt", debug_level_greater_than_spec_func},
    {"fortran-preinclude-file", spec_fn_fortran_preinclude_file},
    {"local_cpu_detect", local_cpu_detect_spec_function},
    {nullptr, nullptr},
};

const char *keep_spec_result(char *text)
{
    const char *kept = keep_spec_text(text, std::strlen(text));
    free(text);
    return kept;
}

const spec_function *find_spec_function(const char *name, int length)
{
    for (const spec_function *row = active_spec_functions; row->name != nullptr; row++)
        if (std::strncmp(row->name, name, static_cast<size_t>(length)) == 0 &&
            row->name[length] == '\0')
            return row;
    return nullptr;
}

// Everything of the caller that a call puts aside.
struct saved_spec_context {
    vec<const char *> *command;
    vec<const char *> *response;
    bool inside_response;
    int argument_in_progress;
    int delete_this_argument;
    int arg_is_output_file;
    int arg_is_library_file;
    int arg_is_linker_script;
    int command_reads_pipe;
    const char *suffix_substitution;
    int derived_name_start;
    int derived_name_base_end;
    const char *pending;  // characters of the argument under construction
    size_t pending_length;
};

static void save_context(saved_spec_context *saved)
{
    saved->command = command_buffer;
    saved->response = response_file_buffer;
    saved->inside_response = inside_response_file;
    saved->argument_in_progress = argument_in_progress;
    saved->delete_this_argument = delete_this_argument;
    saved->arg_is_output_file = arg_is_output_file;
    saved->arg_is_library_file = arg_is_library_file;
    saved->arg_is_linker_script = arg_is_linker_script;
    saved->command_reads_pipe = command_reads_pipe;
    saved->suffix_substitution = suffix_substitution;
    saved->derived_name_start = derived_name_start;
    saved->derived_name_base_end = derived_name_base_end;
    saved->pending_length = obstack_object_size(&driver_obstack);
    saved->pending = static_cast<const char *>(obstack_finish(&driver_obstack));

    command_buffer = nullptr;
    response_file_buffer = nullptr;
    vec_reserve_exact(command_buffer, 10);
    vec_reserve_exact(response_file_buffer, 10);
    inside_response_file = false;
    derived_name_start = -1;
}

static void restore_context(const saved_spec_context *saved)
{
    vec_free(command_buffer);
    vec_free(response_file_buffer);
    command_buffer = saved->command;
    response_file_buffer = saved->response;
    inside_response_file = saved->inside_response;
    argument_in_progress = saved->argument_in_progress;
    delete_this_argument = saved->delete_this_argument;
    arg_is_output_file = saved->arg_is_output_file;
    arg_is_library_file = saved->arg_is_library_file;
    arg_is_linker_script = saved->arg_is_linker_script;
    command_reads_pipe = saved->command_reads_pipe;
    suffix_substitution = saved->suffix_substitution;
    derived_name_start = saved->derived_name_start;
    derived_name_base_end = saved->derived_name_base_end;
    obstack_grow(&driver_obstack, saved->pending, saved->pending_length);
}

const char *call_spec_function(const char *p, bool *matched, const char *soft_matched)
{
    spec_function_depth++;

    const char *name = p;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
           *p == '-' || *p == '_')
        p++;
    if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "no arguments for spec function");
    if (*p != '(')
        fatal_error(UNKNOWN_LOCATION, "malformed spec function name");
    char *function_name = strndup_or_exit(name, static_cast<size_t>(p - name));

    const char *arguments = ++p;
    int nesting = 0;
    for (; *p != ')' || nesting != 0; p++) {
        if (*p == '\0')
            fatal_error(UNKNOWN_LOCATION, "malformed spec function arguments");
        if (*p == '(')
            nesting++;
        else if (*p == ')')
            nesting--;
    }
    char *argument_text = strndup_or_exit(arguments, static_cast<size_t>(p - arguments));
    p++;

    const spec_function *function =
        find_spec_function(function_name, static_cast<int>(std::strlen(function_name)));
    if (function == nullptr)
        fatal_error(UNKNOWN_LOCATION, "unknown spec function %qs", function_name);

    saved_spec_context saved;
    save_context(&saved);
    if (interpret_spec_fresh(argument_text, soft_matched) < 0)
        fatal_error(UNKNOWN_LOCATION, "error in arguments to spec function %qs", function_name);
    const char *result =
        function->handler(static_cast<int>(vec_length(command_buffer)),
                          command_buffer != nullptr ? command_buffer->address() : nullptr);
    restore_context(&saved);

    const char *position = p;
    if (result != nullptr && interpret_spec(result, false, nullptr) < 0)
        position = nullptr;
    if (position != nullptr && matched != nullptr)
        *matched = result != nullptr;
    free(function_name);
    free(argument_text);
    spec_function_depth--;
    return position;
}

}  // namespace orv
