// Returning the run state to its start, so that a second run could follow in
// the same process.
#include "driver/reset_state.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "driver/compilers_table.h"
#include "driver/driver_state.h"
#include "driver/env_manager.h"
#include "driver/execute.h"
#include "driver/known_directories.h"
#include "driver/multilib.h"
#include "driver/named_specs.h"
#include "driver/search_paths.h"
#include "driver/spec_functions.h"
#include "driver/spec_interp.h"
#include "driver/spec_setup.h"
#include "driver/specs_file.h"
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

// The switch table owns its entries and their argument arrays, not the texts.
static void release_switch_table()
{
    for (int i = 0; i < switches.count; i++)
        std::free(switches.entries[i].args);
    std::free(switches.entries);
    switches = {};
    switch_table_first = {};
    switch_table_second = {};
}

static void release_temp_names()
{
    temp_name_entry *entry = temp_name_list;
    while (entry != nullptr) {
        temp_name_entry *next = entry->next;
        std::free(const_cast<char *>(entry->suffix));
        std::free(const_cast<char *>(entry->file_name));
        std::free(entry);
        entry = next;
    }
    temp_name_list = nullptr;
}

static void release_user_specs_files()
{
    user_specs_file *file = user_specs_files;
    while (file != nullptr) {
        user_specs_file *next = file->next;
        std::free(file);
        file = next;
    }
    user_specs_files = nullptr;
}

// What the command line and its processing recorded.
static void reset_command_line_state()
{
    release_switch_table();
    std::free(input_files);
    input_files = nullptr;
    input_count = 0;
    input_capacity = 0;
    release_option_vector(preprocessor_options);
    release_option_vector(assembler_options);
    release_option_vector(linker_options);
    clear_search_path(&exec_search_path);
    clear_search_path(&startfile_search_path);
    clear_search_path(&include_search_path);
    forget_searchable_directories();
    release_user_specs_files();

    sysroot = nullptr;
    sysroot_suffix = nullptr;
    sysroot_hdrs_suffix = nullptr;
    sysroot_changed = 0;
    preprocess_only = 0;
    response_file_given = false;
    compile_only = 0;
    output_given = 0;
    output_file = nullptr;
    library_inputs_added = 0;
    std::free(const_cast<char *>(compiler_version));
    compiler_version = nullptr;
    std::free(exec_prefix);
    exec_prefix = nullptr;
    libexec_prefix = nullptr;
    current_language = nullptr;
    inputs_at_last_language = -1;
    compare_debug_mode = 0;
    compare_debug_option = nullptr;
    compare_debug_second = 0;
    save_temps_mode = 0;
    std::free(save_temps_base);
    save_temps_base = nullptr;
    save_temps_base_length = 0;
    echo_only_count = 0;
    help_requested = 0;
    version_requested = 0;
    subprocess_help = 0;
    completion_prefix = nullptr;
    undefined_env_allowed = false;
    if (time_report_file != nullptr)
        std::fclose(time_report_file);
    time_report_file = nullptr;
    linker_suffix = nullptr;
    std::free(offload_target_list);
    offload_target_list = nullptr;
}

// What the specs, the multilib choice and the spec interpreter hold.
static void reset_spec_state()
{
    release_compilers_table();
    reset_named_specs();
    machine_suffix = "";
    target_machine_suffix = "";
    multilib_dir = nullptr;
    multilib_os_dir = nullptr;
    multiarch_dir = nullptr;
    multilib_default_options = nullptr;
    multilib_default_count = 0;
    multilib_switch_cache_release();

    start_new_command();
    suffix_substitution = nullptr;
    inside_response_file = false;
    spec_function_depth = 0;
    spec_run_depth = 0;
    named_spec_nesting = 0;
    spec_expansion_size = 0;
    specs_include_depth = 0;
    release_temp_names();
    input_name = nullptr;
    input_name_length = 0;
    input_base_text = nullptr;
    base_name_length = 0;
    base_name_with_suffix_length = 0;
    input_suffix_text = "";
    input_stat_state = 0;
    command_sink = execute;
    std::free(auxbase_option);
    auxbase_option = nullptr;
    random_seed_text[0] = '\0';
}

// What the compilation loop and the link step count and keep.
static void reset_compilation_state()
{
    std::free(output_names);
    output_names = nullptr;
    inputs_combined = false;
    current_compiler = nullptr;
    current_input_index = 0;
    for (const char *&dump : final_insns_dumps) {
        std::free(const_cast<char *>(dump));
        dump = nullptr;
    }
    broken_pipe_count = 0;
    highest_status = 1;
    commands_run_count = 0;
    clear_temporary_files();
    clear_failure_files();
}

void reset_run_state()
{
    // The environment keeps the exported texts (built on the export buffer
    // and, for the search-path lists, the collect obstack) until it is
    // restored.
    if (env.restorable()) {
        env.restore();
        release_obstack(&export_buffer);
        release_obstack(&collect_obstack);
    }
    diagnostic_engine_shutdown(global_diagnostic_engine);

    release_obstack(&driver_obstack);
    release_obstack(&multilib_obstack);

    reset_command_line_state();
    reset_spec_state();
    reset_compilation_state();
}

}  // namespace orv
