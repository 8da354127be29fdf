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
#include "driver/named_specs.h"
#include "driver/run_state.h"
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

// The run state that the tests' interpreters share.
inline run_state &test_run()
{
    static run_state run;
    return run;
}

inline int collect_command(run_state &, vec<const char *> *&command)
{
    std::vector<std::string> words;
    for (uint32_t i = 0; i < vec_length(command); i++)
        words.push_back((*command)[i]);
    collected_commands().push_back(words);
    return 0;
}

// Frees the switch table of PARSED that add_switch filled and empties it.
inline void clear_switches(parsed_state &parsed = test_run().parsed)
{
    for (int i = 0; i < parsed.switches.count; i++) {
        std::free(const_cast<char *>(parsed.switches.entries[i].text - 1));
        std::free(parsed.switches.entries[i].args);
    }
    std::free(parsed.switches.entries);
    parsed.switches = {};
}

// Puts the interpreter and the state it reads back to a clean start, with
// the machine suffixes of loaded specs, the commands going to
// collected_commands() and "dir/hello.cpp" as the current input.
inline void reset_spec_state()
{
    clear_switches();
    reset_driver_for_test();
    test_run().release();
    obstack_setup(&test_run().storage.driver_obstack, 0, 0, malloc_or_exit, std::free);
    test_run().interpreter.command_sink = collect_command;
    collected_commands().clear();
    test_run().installation.machine_suffix = "moxit/10/";
    test_run().installation.target_machine_suffix = "moxit/";
    active_option_values.x_pipe = 0;
    select_input_file(test_run(), "dir/hello.cpp");
}

// Appends a switch to PARSED as the driver's handler saves it ("-O2",
// arguments).
inline void add_switch(const char *text, std::vector<const char *> args = {},
                       bool recognized = true, parsed_state &parsed = test_run().parsed)
{
    append_switch(parsed, strdup_or_exit(text), static_cast<int>(args.size()), args.data(), false,
                  recognized);
    terminate_switch_table(parsed);
}

// Runs SPEC as a whole spec; the commands go to collected_commands().
inline int run_test_spec(const char *spec)
{
    return run_spec(test_run(), spec);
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

// NAME written into spec text as one word: a backslash before each of its
// characters (a scratch folder's path may hold a blank).
inline std::string spec_word(const std::string &name)
{
    std::string word;
    for (char c : name)
        word += std::string("\\") + c;
    return word;
}

// SPEC run from a clean command list, as one joined command.
inline std::string command_of(const char *spec)
{
    collected_commands().clear();
    run_test_spec(spec);
    return only_command();
}

}  // namespace orv
