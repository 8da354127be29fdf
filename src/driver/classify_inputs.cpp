// Implements driver/compile_loop.h.
// Input classification: the compilers-table row of every input, and which
// inputs go to the linker as they are.
#include "driver/compile_loop.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/compilers_table.h"
#include "driver/run_state.h"
#include "driver/switches.h"
#include "options/option_apply.h"
#include "support/xalloc.h"

namespace orv {

bool classify_input_files(run_state &run, unsigned char **link_only)
{
    // The language hook's libraries alone are nothing to work on.
    if (run.parsed.input_count == run.compilation.library_inputs_added)
        fatal_error(UNKNOWN_LOCATION, "no input files");
    // Earlier errors stop the run here, before any array is made or any input is classified.
    if (any_error_reported())
        return true;

    size_t count = static_cast<size_t>(run.parsed.input_count);
    // Both arrays are freed and made again, zeroed, for the current input count, so every output
    // name starts null and every input starts as not link-only.
    std::free(run.compilation.output_names);
    run.compilation.output_names =
        static_cast<const char **>(calloc_or_exit(count, sizeof *run.compilation.output_names));
    std::free(*link_only);
    *link_only = static_cast<unsigned char *>(calloc_or_exit(count, 1));

    // Starts true when x_fwpa_ is set or -o is given; any one input whose row has combinable 0
    // makes it false for the whole run.
    run.compilation.inputs_combined =
        active_option_values.x_fwpa_ != nullptr || run.command_line.output_given != 0;
    int compiled_count = 0;
    for (int i = 0; i < run.parsed.input_count; i++) {
        input_file_record &input = run.parsed.input_files[i];
        compiler_entry *compiler =
            find_compiler_entry(run, input.name, std::strlen(input.name), input.language);
        if (compiler != nullptr && compiler->combinable == 0)
            run.compilation.inputs_combined = false;

        // Once some input is counted, an input whose row differs from the current one and whose
        // language is set without a leading '*' gets its row recorded but is neither counted nor
        // made current.
        if (compiled_count != 0 && compiler != run.compilation.current_compiler &&
            input.language != nullptr && input.language[0] != '*') {
            input.compiler = compiler;
        } else if (compiler != nullptr) {
            compiled_count++;
            run.compilation.current_compiler = compiler;
            input.compiler = compiler;
        } else {
            (*link_only)[i] = 1;
            input.compiler = nullptr;
        }
        // Cleared so that compile_input_files, which skips inputs already marked compiled, runs
        // each of them.
        input.compiled = 0;
        input.preprocessed = 0;
    }

    // For example, -c -o with a.c and b.c, both counted and not combined, gives compiled_count 2
    // and stops here.
    if (!run.compilation.inputs_combined && run.command_line.compile_only != 0 &&
        run.command_line.output_given != 0 && compiled_count > 1)
        fatal_error(UNKNOWN_LOCATION,
                    "cannot specify %<-o%> with %<-c%>, %<-S%> or %<-E%> with multiple files");
    return false;
}

}  // namespace orv
