// The compilation loop: each input's compilers-table spec is run in turn;
// under -fcompare-debug a second time with the second switch table, after
// which the two final-insns dumps must be identical. A failed input loses the
// outputs it made; the others keep theirs and the loop goes on.
#include "driver/compile_loop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/compilers_table.h"
#include "driver/cxx_hook.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "driver/temp_files.h"
#include "support/assertion.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

static void release_final_insns_dumps(run_state &run)
{
    for (const char *&dump : run.compilation.final_insns_dumps) {
        std::free(const_cast<char *>(dump));
        dump = nullptr;
    }
}

// Compares the two final-insns dumps byte for byte; reports and returns
// false when they differ or one cannot be read.
static bool final_insns_dumps_match(const run_state &run)
{
    // A run that only shows its commands runs neither compilation: there are
    // no dumps, which differ in nothing.
    if (run.command_line.echo_only_count != 0)
        return true;
    const char *input_name = run.interpreter.input_name;
    std::FILE *first = open_file_stream(run.compilation.final_insns_dumps[0], "r");
    if (first == nullptr) {
        error_at_input("%s: could not open compare-debug file %s", input_name,
                       run.compilation.final_insns_dumps[0]);
        return false;
    }
    std::FILE *second = open_file_stream(run.compilation.final_insns_dumps[1], "r");
    if (second == nullptr) {
        error_at_input("%s: could not open compare-debug file %s", input_name,
                       run.compilation.final_insns_dumps[1]);
        std::fclose(first);
        return false;
    }
    int a;
    int b;
    do {
        a = std::getc(first);
        b = std::getc(second);
    } while (a == b && a != EOF);
    std::fclose(first);
    std::fclose(second);
    if (a != b) {
        error_at_input("%s: %<-fcompare-debug%> failure", input_name);
        return false;
    }
    return true;
}

// The second compilation of -fcompare-debug with the second switch table,
// then the comparison of the dumps. False when the input failed.
static bool recompile_and_compare(run_state &run, const char *spec)
{
    if (verbose_flag)
        inform(UNKNOWN_LOCATION, "recompiling with %<-fcompare-debug%>");
    run.command_line.compare_debug_mode = -run.command_line.compare_debug_mode;
    run.parsed.switch_table_first = run.parsed.switches;
    run.parsed.switches = run.parsed.switch_table_second;
    run.parsed.second_table_live = true;
    int result = run_spec(run, spec);
    run.parsed.switch_table_second = run.parsed.switches;
    run.parsed.switches = run.parsed.switch_table_first;
    run.parsed.second_table_live = false;
    run.command_line.compare_debug_mode = -run.command_line.compare_debug_mode;

    bool ok = true;
    if (result < 0) {
        error_at_input("during %<-fcompare-debug%> recompilation");
        ok = false;
    }
    ORV_ASSERT(run.compilation.final_insns_dumps[0] != nullptr &&
               run.compilation.final_insns_dumps[1] != nullptr &&
               path_compare(run.compilation.final_insns_dumps[0],
                            run.compilation.final_insns_dumps[1]) != 0);
    if (verbose_flag)
        inform(UNKNOWN_LOCATION, "comparing final insns dumps");
    return final_insns_dumps_match(run) && ok;
}

// Runs the spec of COMPILER for the current input. False when it failed.
static bool compile_input(run_state &run, const compiler_entry *compiler, input_file_record &input)
{
    if (compiler->spec[0] == '#') {
        error_at_input("%s: %s compiler not installed on this system", run.interpreter.input_name,
                       compiler->spec + 1);
        return false;
    }
    if (run.command_line.compare_debug_mode != 0)
        release_final_insns_dumps(run);
    int result = run_spec(run, compiler->spec);
    input.compiled = 1;
    bool ok = result >= 0;
    if (ok && run.command_line.compare_debug_mode != 0 &&
        run.compilation.final_insns_dumps[0] != nullptr)
        ok = recompile_and_compare(run, compiler->spec);
    if (run.command_line.compare_debug_mode != 0)
        release_final_insns_dumps(run);
    return ok;
}

// True when -o is given and more than one input is compiled: the names
// derived from the -o name (the kept files of -save-temps=obj, the dependency
// files of -MD and -MMD) must then be each input's own.
static bool outputs_named_per_input(run_state &run)
{
    if (!run.command_line.output_given)
        return false;
    int compiled = 0;
    for (int i = 0; i < run.parsed.input_count; i++)
        if (run.parsed.input_files[i].compiler != nullptr)
            compiled++;
    return compiled > 1;
}

// The current input's base for the names derived from the -o name: the
// directory of the -o name, then the input's base name without its suffix.
static void set_input_output_base(run_state &run)
{
    const interpreter_state &current = run.interpreter;
    const char *input_base_text = current.input_base_text;
    size_t base_name_length = current.base_name_length;
    size_t directory_length = static_cast<size_t>(path_basename(run.command_line.output_file) -
                                                  run.command_line.output_file);
    std::free(run.compilation.input_output_base);
    run.compilation.input_output_base =
        static_cast<char *>(malloc_or_exit(directory_length + base_name_length + 1));
    std::memcpy(run.compilation.input_output_base, run.command_line.output_file, directory_length);
    std::memcpy(run.compilation.input_output_base + directory_length, input_base_text,
                base_name_length);
    run.compilation.input_output_base[directory_length + base_name_length] = '\0';
}

void compile_input_files(run_state &run, unsigned char *link_only)
{
    const bool per_input = outputs_named_per_input(run);
    char *output_save_temps_base = nullptr;
    int output_save_temps_length = 0;
    if (per_input && run.command_line.save_temps_base != nullptr) {
        output_save_temps_base = strdup_or_exit(run.command_line.save_temps_base);
        output_save_temps_length = run.command_line.save_temps_base_length;
    }

    for (int i = 0; i < run.parsed.input_count; i++) {
        input_file_record &input = run.parsed.input_files[i];
        run.compilation.current_input_index = i;
        select_input_file(run, input.name);
        if (input.compiled)
            continue;
        if (per_input)
            set_input_output_base(run);
        if (output_save_temps_base != nullptr) {
            std::free(run.command_line.save_temps_base);
            run.command_line.save_temps_base = strdup_or_exit(run.compilation.input_output_base);
            run.command_line.save_temps_base_length =
                static_cast<int>(std::strlen(run.command_line.save_temps_base));
        }
        run.compilation.output_names[i] = run.interpreter.input_name;
        run.compilation.current_compiler =
            find_compiler_entry(run, input.name, run.interpreter.input_name_length, input.language);

        bool failed = false;
        if (run.compilation.current_compiler == nullptr)
            link_only[i] = 1;
        else
            failed = !compile_input(run, run.compilation.current_compiler, input);

        // The outputs of a successful input stay; the names a failed one
        // changed go, or get their old text back.
        if (failed) {
            remove_failure_files();
            global_diagnostic_engine->counts[kind_error]++;
        }
        clear_failure_files();
    }
    std::free(run.compilation.input_output_base);
    run.compilation.input_output_base = nullptr;
    if (output_save_temps_base != nullptr) {
        std::free(run.command_line.save_temps_base);
        run.command_line.save_temps_base = output_save_temps_base;
        run.command_line.save_temps_base_length = output_save_temps_length;
    }

    // The link step's %b names the first input that is compiled or not a
    // linker word.
    for (int i = 0; i < run.parsed.input_count; i++) {
        const input_file_record &input = run.parsed.input_files[i];
        if (input.compiler != nullptr || (input.language != nullptr && input.language[0] != '*')) {
            select_input_file(run, input.name);
            break;
        }
    }

    if (!any_error_reported()) {
        run.compilation.current_input_index = run.parsed.input_count;
        if (language_pre_link_hook() != 0)
            global_diagnostic_engine->counts[kind_error]++;
    }
}

}  // namespace orv
