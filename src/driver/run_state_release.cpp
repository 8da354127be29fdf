// The release functions of the run state's rows.
#include "driver/run_state_release.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "driver/driver_state.h"
#include "driver/env_manager.h"
#include "driver/prefix_translation.h"
#include "driver/run_state_parsed.h"
#include "driver/run_state_process.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "support/argv.h"

namespace orv {

void release_obstack(obstack *ob)
{
    // A null current chunk marks an obstack that was never set up or is already released, so a
    // repeat call does nothing; clearing the field here keeps that true.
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

void release_second_switch_table(parsed_state &parsed)
{
    // A run that a fatal error ended while the second table was live has
    // the second table (perhaps moved since) in switches and the first one
    // aside: put them back in their places first.
    if (parsed.second_table_live) {
        parsed.switch_table_second = parsed.switches;
        parsed.switches = parsed.switch_table_first;
        parsed.second_table_live = false;
    }
    switch_table *table = &parsed.switch_table_second;
    for (int i = 0; i < table->count; i++) {
        const char **args = table->entries[i].args;
        bool shared = false;
        // An array that some entry of the live table also points to is left for that table; only
        // arrays that are not shared are freed here, found by a pointer search over every live
        // entry.
        for (int j = 0; j < parsed.switches.count && !shared; j++)
            shared = parsed.switches.entries[j].args == args;
        if (!shared)
            std::free(args);
    }
    // As in release_switch_table, the texts that the arrays point to are not freed.
    std::free(table->entries);
    *table = {};
}

void release_temp_names(temp_name_entry **list)
{
    temp_name_entry *entry = *list;
    while (entry != nullptr) {
        temp_name_entry *next = entry->next;
        // The texts are declared const but belong to the entry.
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

void restore_environment(env_manager *manager)
{
    if (manager->restorable())
        manager->restore();
}

void shut_down_diagnostic_engine()
{
    diagnostic_engine_shutdown(global_diagnostic_engine);
}

void release_standard_prefix(const char **prefix)
{
    // Compared by pointer: only a prefix other than the default object was allocated. Afterwards
    // the prefix points at the default again, so a repeat call frees nothing.
    if (*prefix != default_standard_prefix)
        std::free(const_cast<char *>(*prefix));
    *prefix = default_standard_prefix;
}

void release_command_line(char ***argv)
{
    // Left null, as the run state was before the command line was expanded.
    argv_release(*argv);
    *argv = nullptr;
}

}  // namespace orv
