// Returning the run state to its start, so that a second run could follow in
// the same process.
#include "driver/reset_state.h"

#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "driver/compilers_table.h"
#include "driver/driver_state.h"
#include "driver/env_manager.h"
#include "driver/multilib.h"
#include "driver/named_specs.h"
#include "driver/prefix_translation.h"
#include "driver/search_paths.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "driver/temp_files.h"

namespace orv {

// Frees every chunk of OB when it was set up; it must be set up again before
// its next use.
static void release_obstack(obstack *ob)
{
    if (ob->current_chunk != nullptr) {
        obstack_release_to(ob, nullptr);
        ob->current_chunk = nullptr;
    }
}

static void release_option_vector(vec<char *> *&options)
{
    for (uint32_t i = 0; i < vec_length(options); i++)
        std::free((*options)[i]);
    vec_free(options);
}

void reset_run_state()
{
    env.restore();
    diagnostic_engine_shutdown(global_diagnostic_engine);

    release_obstack(&driver_obstack);
    release_obstack(&collect_obstack);
    release_obstack(&export_buffer);
    release_obstack(&multilib_obstack);

    release_compilers_table();
    release_option_vector(preprocessor_options);
    release_option_vector(assembler_options);
    release_option_vector(linker_options);
    clear_search_path(&exec_search_path);
    clear_search_path(&startfile_search_path);
    clear_search_path(&include_search_path);
    reset_named_specs();

    machine_suffix = "";
    target_machine_suffix = "";
    std::free(exec_prefix);
    exec_prefix = nullptr;
    libexec_prefix = nullptr;
    multilib_dir = nullptr;
    multilib_os_dir = nullptr;
    multiarch_dir = nullptr;
    spec_function_depth = 0;
    compile_only = 0;
    output_given = 0;
    commands_run_count = 0;
    broken_pipe_count = 0;
    std::free(save_temps_base);
    save_temps_base = nullptr;
    save_temps_base_length = 0;
    temp_name_list = nullptr;

    clear_temporary_files();
    clear_failure_files();
}

}  // namespace orv
