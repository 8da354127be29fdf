// Returning the run state to its start, so that a second run could follow in
// the same process.
#include "driver/reset_state.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "driver/compilers_table.h"
#include "driver/env_manager.h"
#include "driver/execute.h"
#include "driver/known_directories.h"
#include "driver/multilib.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/run_state_release.h"
#include "driver/search_paths.h"
#include "driver/spec_functions.h"
#include "driver/spec_interp.h"
#include "driver/spec_setup.h"
#include "driver/specs_file.h"
#include "driver/switches.h"
#include "driver/temp_files.h"

namespace orv {

void release_obstack(obstack *ob)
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

void release_exported_obstack(obstack *ob)
{
    if (env.restorable())
        release_obstack(ob);
}

void release_user_specs_files(user_specs_file **files)
{
    user_specs_file *file = *files;
    while (file != nullptr) {
        user_specs_file *next = file->next;
        std::free(file);
        file = next;
    }
    *files = nullptr;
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
    sysroot_hdrs_suffix = nullptr;
}

// What the specs, the multilib choice and the spec interpreter hold.
static void reset_spec_state()
{
    release_compilers_table();
    reset_named_specs();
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
    clear_temporary_files();
    clear_failure_files();
}

void reset_run_state()
{
    // The environment keeps the exported texts (built on the export buffer
    // and, for the search-path lists, the collect obstack) until it is
    // restored.
    if (env.restorable())
        env.restore();
    diagnostic_engine_shutdown(global_diagnostic_engine);

    reset_listed_run_state();
    release_obstack(&multilib_obstack);

    reset_command_line_state();
    reset_spec_state();
    reset_compilation_state();
}

}  // namespace orv
