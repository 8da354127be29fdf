// Implements driver/spec_interp.h.
// Self specs: a spec text whose words are fed back to the driver as
// command-line options (the driver's own self specs, `self_spec` specs from
// specs files, the option default specs, -fcompare-debug's second
// compilation).
#include <cstring>

#include "diagnostics/report.h"
#include "driver/process_command.h"
#include "driver/run_state.h"
#include "driver/spec_interp.h"
#include "driver/switches.h"
#include "options/option_apply.h"
#include "options/option_codes.h"
#include "support/held_blocks.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The processor that the option default specs name.
static const char DEFAULT_PROCESSOR[] = "pentium";

// Handles the decoded words of a self spec, from element 1.
static void handle_self_spec_options(run_state &run, parsed_option *decoded, uint32_t count)
{
    driver_handler_set handlers = driver_option_handlers(run);

    for (uint32_t j = 1; j < count; j++) {
        const parsed_option &option = decoded[j];
        switch (option.code) {
        case OPTION_INPUT_FILE:
            if (std::strcmp(option.argument, "-") == 0)
                fatal_error(UNKNOWN_LOCATION, "spec-generated switch is just %<-%>");
            fatal_error(UNKNOWN_LOCATION, "switch %qs does not start with %<-%>", option.argument);
        case OPT_o:
        case OPT_fcompare_debug:
        case OPT_fcompare_debug_second:
        case OPT_fcompare_debug_:
            // Kept as they are, so that the compare-debug specs do not
            // process them twice.
            append_switch(run.parsed, option.canonical[0],
                          static_cast<int>(option.canonical_count) - 1, option.canonical + 1, false,
                          true);
            break;
        default:
            read_cmdline_option(&active_option_values, &explicit_option_marks, &option,
                                UNKNOWN_LOCATION, OPTCLASS_DRIVER, &handlers.set,
                                global_diagnostic_engine);
            break;
        }
    }
}

void apply_self_spec(run_state &run, const char *spec)
{
    spec_interpreter interpreter(run);
    interpreter.interpret_fresh(spec, nullptr);
    interpreter.interpret(" ", false, nullptr);
    const vec<const char *> *command = interpreter.command();

    for (int i = 0; i < run.parsed.switches.count; i++)
        if ((run.parsed.switches.entries[i].live_flags & SWITCH_IGNORE) != 0)
            run.parsed.switches.entries[i].live_flags |= SWITCH_IGNORE_PERMANENTLY;

    uint32_t words = vec_length(command);
    if (words == 0)
        return;

    char **vector = static_cast<char **>(malloc_or_exit((words + 2) * sizeof(char *)));
    vector[0] = const_cast<char *>("");
    for (uint32_t i = 0; i < words; i++)
        vector[i + 1] = const_cast<char *>((*command)[i]);
    vector[words + 1] = nullptr;
    parsed_option *decoded = nullptr;
    uint32_t count = 0;
    decode_argument_vector(static_cast<int>(words + 1), vector, OPTCLASS_DRIVER, &decoded, &count);
    free(vector);

    // Handling the options may end the run on a fatal error.
    hold_block(run.storage.held, decoded);
    handle_self_spec_options(run, decoded, count);

    drop_held_block(run.storage.held, decoded);
    terminate_switch_table(run.parsed);
}

void apply_option_default_spec(run_state &run, const char *name, const char *spec)
{
    if (std::strcmp(name, "cpu") != 0 && std::strcmp(name, "arch") != 0)
        return;
    static const char placeholder[] = "%(VALUE)";
    const size_t placeholder_length = sizeof placeholder - 1;
    char *text = strdup_or_exit("");
    const char *p = spec;
    for (const char *found; (found = std::strstr(p, placeholder)) != nullptr;
         p = found + placeholder_length) {
        char *piece = strndup_or_exit(p, static_cast<size_t>(found - p));
        text = rejoin_strings(text, text, piece, DEFAULT_PROCESSOR, nullptr);
        free(piece);
    }
    text = rejoin_strings(text, text, p, nullptr);
    apply_self_spec(run, text);
    free(text);
}

}  // namespace orv
