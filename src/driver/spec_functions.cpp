// The spec-function table and the calling convention of %:NAME(ARGS): ARGS
// is interpreted by a fresh interpreter of its own, whose words the handler
// receives; the caller's command and argument under construction are not
// touched.
#include "driver/spec_functions.h"

#include <cstring>

#include "diagnostics/report.h"
#include "driver/host_cpu.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "support/held_blocks.h"
#include "support/xalloc.h"

namespace orv {

// The host processor's options, kept for the run.
static const char *local_cpu_detect_spec_function(run_state &run, int argc, const char **argv)
{
    // A null from the detector passes through as null; otherwise the heap text moves to kept
    // storage.
    char *text = detect_host_cpu(argc, argv);
    return text == nullptr ? nullptr : keep_spec_result(run, text);
}

// Lookups scan the rows in order and stop at the first exact name, so the terminating {nullptr,
// nullptr} row must stay last.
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

// TEXT must come from the heap because it is freed here. The result lives in the driver obstack
// for the rest of the run.
const char *keep_spec_result(run_state &run, char *text)
{
    const char *kept = keep_spec_text(run, text, std::strlen(text));
    free(text);
    return kept;
}

char *spec_literal_word(const char *prefix, const char *text)
{
    static const char special[] = " \t\n|%\\";
    size_t prefix_length = std::strlen(prefix);
    size_t length = std::strlen(text);
    char *word = static_cast<char *>(malloc_or_exit(prefix_length + 2 * length + 1));
    std::memcpy(word, prefix, prefix_length);
    char *out = word + prefix_length;
    for (const char *p = text; *p != '\0'; p++) {
        if (std::strchr(special, *p) != nullptr)
            *out++ = '\\';
        *out++ = *p;
    }
    *out = '\0';
    return word;
}

const spec_function *find_spec_function(const spec_function *table, const char *name, int length)
{
    // strncmp alone would accept a row that only begins with NAME. The check on row->name[length]
    // demands an exact match: "if-exists" against the row "if-exists-else" fails at '-'. A shorter
    // row name already differs in strncmp, so that check never reads past its end.
    for (const spec_function *row = table; row->name != nullptr; row++)
        if (std::strncmp(row->name, name, static_cast<size_t>(length)) == 0 &&
            row->name[length] == '\0')
            return row;
    return nullptr;
}

const char *spec_interpreter::call_spec_function(const char *p, bool *matched,
                                                 const char *soft_matched)
{
    // The depth stays raised while the arguments are interpreted and while the result is
    // interpreted in place. A newline is fatal at any nonzero depth, and commands are never sent
    // from it.
    run_.interpreter.spec_function_depth++;

    const char *name = p;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
           *p == '-' || *p == '_')
        p++;
    // Text that ends right after the name means the '(' is missing entirely.
    if (*p == '\0')
        fatal_error(UNKNOWN_LOCATION, "no arguments for spec function");
    if (*p != '(')
        fatal_error(UNKNOWN_LOCATION, "malformed spec function name");
    char *function_name = held_copy(run_.storage.held, name, static_cast<size_t>(p - name));

    const char *arguments = ++p;
    int nesting = 0;
    // The scan stops only at the ')' that closes the opening '('. In "a(b)c)", nesting rises to 1
    // and returns to 0, and the scan stops at the final ')'.
    for (; *p != ')' || nesting != 0; p++) {
        if (*p == '\0')
            fatal_error(UNKNOWN_LOCATION, "malformed spec function arguments");
        if (*p == '(')
            nesting++;
        else if (*p == ')')
            nesting--;
    }
    char *argument_text =
        held_copy(run_.storage.held, arguments, static_cast<size_t>(p - arguments));
    // p now points just past the closing ')', which is where the caller's interpretation resumes.
    p++;

    // The search uses the run's active table, which may differ from the built-in one.
    const spec_function *function =
        find_spec_function(run_.interpreter.active_spec_functions, function_name,
                           static_cast<int>(std::strlen(function_name)));
    if (function == nullptr)
        fatal_error(UNKNOWN_LOCATION, "unknown spec function %qs", function_name);

    const char *result;
    {
        // The nested interpreter has its own storage, so the caller's partial argument and command
        // are untouched. The words it collects become the handler's argv, which is used only
        // inside this block.
        spec_interpreter call(run_);
        if (call.interpret_fresh(argument_text, soft_matched) < 0)
            fatal_error(UNKNOWN_LOCATION, "error in arguments to spec function %qs", function_name);
        vec<const char *> *words = call.command();
        result = function->handler(run_, static_cast<int>(vec_length(words)),
                                   words != nullptr ? words->address() : nullptr);
    }

    // The result is interpreted as spec text in this interpreter, at the current position. A
    // failure there turns the return value into null, and matched is then left as it was.
    const char *position = p;
    if (result != nullptr && interpret(result, false, nullptr) < 0)
        position = nullptr;
    if (position != nullptr && matched != nullptr)
        *matched = result != nullptr;
    // Both held copies are released on every path that reaches the end; the fatal paths above
    // never return.
    drop_held_block(run_.storage.held, argument_text);
    drop_held_block(run_.storage.held, function_name);
    run_.interpreter.spec_function_depth--;
    return position;
}

}  // namespace orv
