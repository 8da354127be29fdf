// Implements driver/compile_loop.h.
// The link step: the link command runs once the inputs are compiled, when
// there is something to link and no error has been reported. Linker inputs
// that end up unused are named in a warning.
#include "driver/compile_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/env_manager.h"
#include "driver/info_output.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_interp.h"
#include "driver/temp_files.h"
#include "platform/files.h"

namespace orv {

// Replaces the text of the named spec NAME, keeping where its definition
// came from.
static void replace_spec_text(named_specs_state &specs, const char *name, const char *text)
{
    const named_spec *spec = find_named_spec(specs, name, static_cast<int>(std::strlen(name)));
    define_spec(specs, name, text, spec != nullptr && spec->user_defined);
}

// Without linkhub on the exec search path the plain linker "ld" is run; the
// link stage finds the driver itself through the lto_orv spec.
static void choose_linker(run_state &run, const char *argv0)
{
    named_specs_state &specs = run.named_specs;
    if (std::strcmp(specs.spec_text_linker, "linkhub") == 0) {
        char *found = locate_file_on_prefixes(run.installation, &run.installation.exec_search_path,
                                              "linkhub", MOXIT_X_OK, false);
        if (found == nullptr)
            replace_spec_text(specs, "linker", "ld");
        std::free(found);
    }
    replace_spec_text(specs, "lto_orv", argv0);
}

void run_link_command(run_state &run, const char *argv0, const unsigned char *link_only)
{
    int linker_inputs = 0;
    for (int i = 0; i < run.parsed.input_count; i++)
        if (link_only[i] != 0 || run.compilation.output_names[i] != nullptr)
            linker_inputs++;

    bool linked = false;
    if (linker_inputs > 0 && !any_error_reported() && run.command_line.subprocess_help < 2) {
        int commands_before = run.compilation.commands_run_count;
        check_jobserver_descriptors();
        if (run.command_line.compile_only == 0)
            choose_linker(run, argv0);
        export_search_path_variables(run);

        if (run.command_line.subprocess_help == 1) {
            notice_to_stream(stdout, "\nLinker options\n==============\n\n");
            notice_to_stream(stdout, "Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n\n");
            flush_standard_output(&run);
        }

        // A link or post-link step that fails or is killed leaves no
        // program behind; a successful one keeps it.
        if (run.command_line.compile_only == 0)
            note_temporary_file(
                run.command_line.output_file != nullptr ? run.command_line.output_file : "a.out", 0,
                1);
        if (run_spec(run, run.named_specs.link_command) < 0)
            global_diagnostic_engine->counts[kind_error] = 1;
        else
            clear_failure_files();
        linked = run.compilation.commands_run_count != commands_before;
    }

    if (linked || any_error_reported())
        return;
    for (int i = 0; i < run.parsed.input_count; i++)
        if (link_only[i] != 0 && (run.parsed.input_files[i].language == nullptr ||
                                  run.parsed.input_files[i].language[0] != '*'))
            warning_at_input(0, "%s: linker input file unused because linking not done",
                             run.compilation.output_names[i]);
}

}  // namespace orv
