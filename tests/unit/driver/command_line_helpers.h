// Runs command-line processing on a test's argument vector, as the driver
// does when it loads the specs, from a cleared run state, and renders what it
// produced (switches, inputs, option vectors) as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/process_command.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/switches.h"
#include "options/option_apply.h"

namespace orv {

// What earlier runs made stays reachable, as the driver keeps its run data
// for the life of the process.
inline void retain_run_data(const void *data)
{
    static auto *retained = new std::vector<const void *>;
    retained->push_back(data);
}

// The run state back to its start, and no variable of the environment that
// command-line processing reads.
inline void clear_command_line_state()
{
    reset_driver_for_test();
    if (!option_obstack_started())
        start_option_obstack();
    unsetenv("ORV_EXEC_PREFIX");
    unsetenv("ORV_COMPARE_DEBUG");
    unsetenv("COMPILER_PATH");
    unsetenv("LIBRARY_PATH");
    unsetenv("LPATH");
}

// The run that process_arguments works on: it stays as the processing left it
// until the next call.
inline run_state &processed_run()
{
    static run_state run;
    return run;
}

// Decodes "orv++" followed by ARGS with the driver's mask and processes it
// for processed_run().
inline void process_arguments(const std::vector<std::string> &args)
{
    clear_command_line_state();
    init_options_struct(&active_option_values, &explicit_option_marks);
    // The decoded records point into the vector: it lives for the process.
    auto *storage = new std::vector<std::string>{"orv++"};
    retain_run_data(storage);
    storage->insert(storage->end(), args.begin(), args.end());
    auto *argv = new std::vector<char *>;
    retain_run_data(argv);
    for (std::string &arg : *storage)
        argv->push_back(arg.data());
    argv->push_back(nullptr);
    parsed_option *decoded = nullptr;
    uint32_t count = 0;
    decode_argument_vector(static_cast<int>(storage->size()), argv->data(), OPTCLASS_DRIVER,
                           &decoded, &count);
    processed_run().release();
    process_command(processed_run(), &count, &decoded);
    retain_run_data(decoded);
}

// A switch as "-TEXT ARG..." followed by " [checked]" and " [unrecognized]"
// where they apply.
inline std::string render_switch(const switch_record &entry)
{
    std::string text = std::string("-") + entry.text;
    for (const char *const *arg = entry.args; arg != nullptr && *arg != nullptr; arg++)
        text += std::string(" ") + *arg;
    if (entry.checked)
        text += " [checked]";
    if (!entry.recognized)
        text += " [unrecognized]";
    return text;
}

inline std::vector<std::string> switch_texts()
{
    std::vector<std::string> texts;
    for (int i = 0; i < switches.count; i++)
        texts.push_back(render_switch(switches.entries[i]));
    return texts;
}

// An input as "NAME" or "NAME (LANGUAGE)".
inline std::vector<std::string> input_texts()
{
    std::vector<std::string> texts;
    for (int i = 0; i < input_count; i++) {
        std::string text = input_files[i].name;
        if (input_files[i].language != nullptr)
            text += std::string(" (") + input_files[i].language + ")";
        texts.push_back(text);
    }
    return texts;
}

inline std::vector<std::string> vector_texts(vec<char *> *options)
{
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < vec_length(options); i++)
        texts.push_back((*options)[i]);
    return texts;
}

}  // namespace orv
