// Test support for the spec interpreter: a command sink that collects the
// argument vectors, and helpers that reset the driver state and fill the
// switch table and input list.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/compilers_table.h"
#include "driver/driver_state.h"
#include "driver/named_specs.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "options/option_apply.h"
#include "support/xalloc.h"

namespace orv {

using command_list = std::vector<std::vector<std::string>>;

inline command_list &collected_commands()
{
    static command_list commands;
    return commands;
}

inline int collect_command(vec<const char *> *&command)
{
    std::vector<std::string> words;
    for (uint32_t i = 0; i < vec_length(command); i++)
        words.push_back((*command)[i]);
    collected_commands().push_back(words);
    return 0;
}

// Frees the switch table that add_switch filled and empties it.
inline void clear_switches()
{
    for (int i = 0; i < switches.count; i++) {
        std::free(const_cast<char *>(switches.entries[i].text - 1));
        std::free(switches.entries[i].args);
    }
    std::free(switches.entries);
    switches = {};
}

inline void clear_option_vector(vec<char *> *&options)
{
    for (uint32_t i = 0; i < vec_length(options); i++)
        std::free((*options)[i]);
    vec_free(options);
}

// Puts the interpreter and the state it reads back to a clean start.
inline void reset_spec_state()
{
    set_up_driver_diagnostics();
    static bool obstack_ready = false;
    if (!obstack_ready) {
        obstack_setup(&driver_obstack, 0, 0, malloc_or_exit, std::free);
        obstack_ready = true;
    }
    command_sink = collect_command;
    collected_commands().clear();
    clear_switches();
    std::free(input_files);
    input_files = nullptr;
    input_count = 0;
    input_capacity = 0;
    clear_option_vector(linker_options);
    clear_option_vector(assembler_options);
    clear_option_vector(preprocessor_options);
    output_names = nullptr;
    inputs_combined = false;
    current_compiler = nullptr;
    current_input_index = 0;
    compare_debug_mode = 0;
    save_temps_mode = 0;
    save_temps_base = nullptr;
    save_temps_base_length = 0;
    response_file_given = false;
    inside_response_file = false;
    spec_function_depth = 0;
    sysroot = nullptr;
    sysroot_suffix = nullptr;
    multilib_dir = nullptr;
    multilib_os_dir = nullptr;
    multiarch_dir = nullptr;
    machine_suffix = "moxit/10/";
    target_machine_suffix = "moxit/";
    active_option_values.x_pipe = 0;
    select_input_file("dir/hello.cpp");
}

// Appends a switch as the driver's handler saves it ("-O2", arguments).
inline void add_switch(const char *text, std::vector<const char *> args = {},
                       bool recognized = true)
{
    append_switch(strdup_or_exit(text), static_cast<int>(args.size()), args.data(), false,
                  recognized);
    terminate_switch_table();
}

// Runs SPEC as a whole spec; the commands go to collected_commands().
inline int run_test_spec(const char *spec)
{
    return run_spec(spec);
}

// The one collected command, joined by blanks.
inline std::string only_command()
{
    const command_list &commands = collected_commands();
    if (commands.size() != 1)
        return "<" + std::to_string(commands.size()) + " commands>";
    std::string text;
    for (const std::string &word : commands[0]) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

// SPEC run from a clean command list, as one joined command.
inline std::string command_of(const char *spec)
{
    collected_commands().clear();
    run_test_spec(spec);
    return only_command();
}

}  // namespace orv
