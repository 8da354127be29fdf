// The part of driver/process_command.h about options the driver does not
// handle itself: unknown options and options of other languages are kept as
// switches for the specs and the compilers proper; whatever no spec mentions
// is reported once the specs are loaded.
#include "driver/process_command.h"

#include <cstring>

#include "diagnostics/report.h"
#include "driver/run_state.h"
#include "driver/switches.h"

namespace orv {

static void save_as_switch(const option_handler_set *handlers, const parsed_option *decoded,
                           bool recognized)
{
    append_switch(driver_handler_run(handlers).parsed, decoded->canonical[0],
                  static_cast<int>(decoded->canonical_count) - 1, &decoded->canonical[1], false,
                  recognized);
}

bool on_unknown_driver_option(const parsed_option *decoded, const option_handler_set *handlers)
{
    // A negative warning option the option table does not know is the
    // compilers' business; anything else may still be defined by a specs file.
    bool negative_warning = std::strncmp(decoded->argument, "-Wno-", 5) == 0 &&
                            !(decoded->errors & OPTERR_NEGATIVE_FORM);
    save_as_switch(handlers, decoded, negative_warning);
    return false;
}

void on_wrong_language_option(const parsed_option *decoded, uint32_t,
                              const option_handler_set *handlers)
{
    if (option_table[decoded->code].bits & OPTBIT_DRIVER_REJECTS)
        error_at(UNKNOWN_LOCATION, "unrecognized command-line option %qs", decoded->original_text);
    else
        save_as_switch(handlers, decoded, true);
}

void report_unchecked_switches(const run_state &run, option_suggester *suggester)
{
    const switch_table &switches = run.parsed.switches;
    for (int i = 0; i < switches.count; i++) {
        const char *text = switches.entries[i].text;
        if (switches.entries[i].checked)
            continue;
        const char *hint = suggest_option(suggester, text);
        if (hint != nullptr)
            error_at(UNKNOWN_LOCATION,
                     "unrecognized command-line option %<-%s%>; did you mean %<-%s%>?", text, hint);
        else
            error_at(UNKNOWN_LOCATION, "unrecognized command-line option %<-%s%>", text);
    }
}

}  // namespace orv
