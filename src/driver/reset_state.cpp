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

void release_option_vector(vec<char *> **options)
{
    for (uint32_t i = 0; i < vec_length(*options); i++)
        std::free((**options)[i]);
    vec_free(*options);
}

void release_switch_table(switch_table *table)
{
    for (int i = 0; i < table->count; i++)
        std::free(table->entries[i].args);
    std::free(table->entries);
    *table = {};
}

void release_temp_names(temp_name_entry **list)
{
    temp_name_entry *entry = *list;
    while (entry != nullptr) {
        temp_name_entry *next = entry->next;
        std::free(const_cast<char *>(entry->suffix));
        std::free(const_cast<char *>(entry->file_name));
        std::free(entry);
        entry = next;
    }
    *list = nullptr;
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

void reset_run_state()
{
    // The environment keeps the exported texts (built on the export buffer
    // and, for the search-path lists, the collect obstack) until it is
    // restored.
    if (env.restorable())
        env.restore();
    diagnostic_engine_shutdown(global_diagnostic_engine);

    reset_listed_run_state();
    // The objects that their own steps keep out of sight.
    forget_searchable_directories();
    reset_named_specs();
    multilib_switch_cache_release();
    clear_temporary_files();
    clear_failure_files();
}

}  // namespace orv
