// The driver object and the order of the run's steps.
#include "driver/compiler_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/fatal.h"
#include "driver/compile_loop.h"
#include "driver/env_manager.h"
#include "driver/info_output.h"
#include "driver/multilib.h"
#include "driver/process_command.h"
#include "driver/reset_state.h"
#include "driver/run_state.h"
#include "driver/spec_setup.h"
#include "driver/start_up.h"
#include "driver/temp_files.h"
#include "options/completion.h"
#include "options/option_apply.h"
#include "support/argv.h"
#include "support/paths.h"
#include "support/standard_streams.h"
#include "support/xalloc.h"

namespace orv {

// The pointers start null so that the destructor can free them even when the run ends before
// decoding or classification.
compiler_driver::compiler_driver(bool can_restore, bool trace)
    : link_only_inputs(nullptr), decoded_args(nullptr), decoded_arg_count(0), suggester{nullptr}
{
    env.set_flags(can_restore, trace);
}

compiler_driver::~compiler_driver()
{
    state.release();
    std::free(link_only_inputs);
    std::free(decoded_args);
    option_suggester_release(&suggester);
}

// Keeps the text after the last directory separator: argv0 "tools/cc" gives "cc", and an argv0
// with no separator is kept whole.
void compiler_driver::record_program_name(const char *argv0)
{
    const char *name = argv0;
    for (const char *p = argv0; *p != '\0'; p++)
        if (is_dir_separator(*p))
            name = p + 1;
    program_name = name;
    set_allocation_program_name(name);
}

void compiler_driver::decode_command_line(int argc, char **argv)
{
    start_option_obstack();
    init_options_struct(&active_option_values, &explicit_option_marks);
    decode_argument_vector(argc, argv, OPTCLASS_DRIVER, &decoded_args, &decoded_arg_count);
}

void compiler_driver::start_up()
{
    start_up_process(state);
}

void compiler_driver::assemble_multilib_tables()
{
    assemble_multilib_texts(state);
}

void compiler_driver::load_specs()
{
    set_up_specs(state, &decoded_arg_count, &decoded_args);
}

void compiler_driver::export_driver_name(const char *argv0)
{
    // The variable carries argv0 as given, not the shortened program name.
    export_variable("HUBLINK_ORV", argv0);
}

void compiler_driver::export_offload_targets()
{
    export_offload_target_names(state);
}

void compiler_driver::report_unknown_switches()
{
    report_unchecked_switches(state, &suggester);
}

bool compiler_driver::classify_inputs()
{
    return classify_input_files(state, &link_only_inputs);
}

void compiler_driver::do_spec_on_infiles()
{
    compile_input_files(state, link_only_inputs);
}

void compiler_driver::run_link_step(const char *argv0)
{
    run_link_command(state, argv0, link_only_inputs);
}

// A broken pipe gives 2 before any error is looked at; with x_pass_exit_codes set, a run with
// errors returns the highest status recorded instead of 1.
int compiler_driver::exit_status()
{
    if (state.compilation.broken_pipe_count != 0)
        return 2;
    if (!any_error_reported())
        return 0;
    if (active_option_values.x_pass_exit_codes)
        return state.compilation.highest_status;
    return 1;
}

// Failed outputs are removed only after errors, temporary files on every run; the help trailer
// goes to standard output.
void compiler_driver::finish_run()
{
    if (any_error_reported())
        remove_failure_files();
    remove_temporary_files();
    if (state.command_line.help_requested) {
        notice_to_stream(stdout, "\nFor bug reporting instructions, please see:\n");
        std::printf("%s\n", bug_report_address);
    }
}

// The old state is released before reset_run_state sets the initial values.
void compiler_driver::reset_state()
{
    state.release();
    reset_run_state();
}

int compiler_driver::run(int argc, char **argv)
{
    // What standard error held for a -### listing goes out when the run
    // returns (and at exit, when it ends there).
    struct release_on_return {
        ~release_on_return() { release_standard_error(); }
    } release;
    record_program_name(argv[0]);

    char **original_argv = argv;
    argv_expand_at_files(&argc, &argv);
    // Only when expansion produced a new vector is it recorded in the state and the response-file
    // flag set.
    if (argv != original_argv) {
        state.command_line.response_file_given = true;
        state.command_line.expanded_command_line = argv;
    }

    decode_command_line(argc, argv);
    // The -### listing goes out in one write at the end of the run.
    for (uint32_t i = 0; i < decoded_arg_count; i++)
        if (decoded_args[i].code == OPT_hashhashhash) {
            hold_standard_error();
            break;
        }
    start_up();
    assemble_multilib_tables();
    load_specs();

    export_assembler_options(state);
    export_driver_name(argv[0]);
    // Skipped when compile_only is set.
    if (state.command_line.compile_only == 0)
        export_lto_relay_location(state);
    export_offload_targets();

    report_unknown_switches();

    // A completion request prints the matches and ends the run without touching the inputs; the
    // status reflects only whether standard output could be flushed.
    if (state.command_line.completion_prefix != nullptr) {
        print_completions(&suggester, state.command_line.completion_prefix);
        return flush_standard_output(&state) ? 0 : 1;
    }

    // A request answered here ends the run, as a failure when an input was
    // missing or unreadable or the answer could not be written.
    if (print_requested_info(state) == 0) {
        flush_standard_output(&state);
        return exit_status();
    }
    // True here means errors already stand, so exit_status reports them.
    if (classify_inputs())
        return exit_status();
    // Compile, link, clean up and flush run in this order, so the link step sees the link-only
    // bytes made by classification and the cleanup comes after every stage.
    do_spec_on_infiles();
    run_link_step(argv[0]);
    finish_run();
    flush_standard_output(&state);
    return exit_status();
}

}  // namespace orv
