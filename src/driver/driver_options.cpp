// The driver's option handler.
#include "driver/driver_options.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "diagnostics/report.h"
#include "diagnostics/text_output.h"
#include "driver/info_output.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/switches.h"
#include "support/assertion.h"
#include "support/held_blocks.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The offload targets this build supports: none.
static const char *const supported_offload_targets[] = {""};

// -B: the prefix goes on the three search paths before every other prefix.
static void add_b_prefix(installation_state &installation, const char *argument)
{
    // A directory given without a trailing separator gets "/" added, e.g. "-B/opt/tools" becomes
    // "/opt/tools/" when that is a directory. Any other argument, and an empty one, is used as it
    // stands.
    char *with_separator = nullptr;
    size_t length = std::strlen(argument);
    if (length != 0 && !is_dir_separator(argument[length - 1]) &&
        path_is_directory(installation, argument, false))
        with_separator = join_strings(argument, "/", nullptr);
    const char *prefix = with_separator != nullptr ? with_separator : argument;
    // Each search path keeps a copy of its own.
    insert_prefix(installation, &installation.exec_search_path, prefix, nullptr, 0, 0, 0);
    insert_prefix(installation, &installation.startfile_search_path, prefix, nullptr, 0, 0, 0);
    insert_prefix(installation, &installation.include_search_path, prefix, nullptr, 0, 0, 0);
    // Frees only the joined copy, which is null when no separator was added.
    std::free(with_separator);
}

// Appends each ','-separated item of TEXT (empty ones included) to PARSED
// with APPEND.
static void split_at_commas(parsed_state &parsed, const char *text,
                            void (*append)(parsed_state &, const char *, size_t))
{
    // "a,,b," gives four items: "a", "", "b" and "". Each item is passed as a pointer into TEXT
    // with its length, with no copy made here.
    for (;;) {
        const char *comma = std::strchr(text, ',');
        if (comma == nullptr) {
            append(parsed, text, std::strlen(text));
            return;
        }
        append(parsed, text, static_cast<size_t>(comma - text));
        text = comma + 1;
    }
}

// TEXT, made here rather than taken from the command line, kept as an input
// name or a switch until the reset.
static const char *made_text(parsed_state &parsed, char *text)
{
    // Returns its argument, so a fresh allocation can be recorded and used in one expression.
    vec_push(parsed.made_option_texts, text);
    return text;
}

// -Wl,: each item becomes an input with the language "*"; the last item is
// the tail of the argument itself.
static void add_linker_items(parsed_state &parsed, const char *text)
{
    // Inputs need NUL-terminated names, so each item before a comma is copied and recorded. The
    // last item points into the argument itself. For "-z,now", "-z" is copied and "now" is
    // borrowed.
    for (;;) {
        const char *comma = std::strchr(text, ',');
        if (comma == nullptr) {
            append_input_file(parsed, text, "*");
            return;
        }
        append_input_file(
            parsed, made_text(parsed, strndup_or_exit(text, static_cast<size_t>(comma - text))),
            "*");
        text = comma + 1;
    }
}

// -dumpspecs: the built-in specs as they stand while the command line is
// processed; the link command follows the named specs in print_specs_dump.
// These answers end the run as every other end of the program does, through
// exit_with_cleanup.
[[noreturn]] static void dump_specs_and_exit(named_specs_state &specs)
{
    // With no specs loaded yet, the built-in ones are installed, so the dump is never empty.
    if (specs.spec_list == nullptr)
        install_builtin_specs(specs);
    print_specs_dump(specs, stdout);
    // The exit status is 1 when standard output cannot be flushed, e.g. on a full or closed
    // stream.
    exit_with_cleanup(flush_standard_output(nullptr) ? 0 : 1);
}

[[noreturn]] static void print_and_exit(const char *text)
{
    std::printf("%s\n", text);
    exit_with_cleanup(flush_standard_output(nullptr) ? 0 : 1);
}

// -fcompare-debug, -fno-compare-debug and -fcompare-debug=: the replacement
// switch is saved instead of the option, and SOURCE_DATE_EPOCH is fixed so
// that both compilations see the same time.
static void handle_compare_debug(run_state &run, const parsed_option *decoded)
{
    // Plain -fcompare-debug gives the argument "-gtoggle", and its negative form (value 0) gives
    // an empty one. The "=" form keeps its own canonical text and argument.
    const char *replacement;
    const char *argument;
    if (decoded->code == OPT_fcompare_debug) {
        if (decoded->value != 0) {
            replacement = "-fcompare-debug=-gtoggle";
            argument = "-gtoggle";
        } else {
            replacement = "-fcompare-debug=";
            argument = "";
        }
    } else {
        ORV_ASSERT(decoded->argument != nullptr);
        replacement = decoded->canonical[0];
        argument = decoded->argument;
    }
    ORV_ASSERT(decoded->canonical_count == 1);

    // An empty argument turns the comparison off (mode -1). Any other argument turns it on (mode
    // 1), with that text as the option.
    if (*argument != '\0') {
        run.command_line.compare_debug_mode = 1;
        run.command_line.compare_debug_option = argument;
    } else {
        run.command_line.compare_debug_mode = -1;
        run.command_line.compare_debug_option = nullptr;
    }
    append_switch(run.parsed, replacement, 0, nullptr, false, true);

    // errno is cleared first so that a failing time() can be told apart; the time then counts as 0
    // seconds.
    errno = 0;
    std::time_t now = std::time(nullptr);
    unsigned long long seconds = errno != 0 ? 0 : static_cast<unsigned long long>(now);
    // 21 bytes hold the 20 digits of the largest 64-bit unsigned value and the NUL.
    char text[21];
    std::snprintf(text, sizeof text, "%llu", seconds);
    // The last argument 0 keeps a SOURCE_DATE_EPOCH that the environment already sets.
    setenv("SOURCE_DATE_EPOCH", text, 0);
}

static bool is_supported_offload_target(const char *name, size_t length)
{
    // The table's only entry is the empty string, so only a name of length zero matches.
    for (const char *target : supported_offload_targets)
        if (std::strlen(target) == length && std::strncmp(target, name, length) == 0)
            return true;
    return false;
}

// Adds NAME to the ':'-separated offload target list unless it is there.
static void add_offload_target(run_state &run, const char *name, size_t length)
{
    // The first name becomes the whole list. Later ones are compared with each ':'-separated
    // entry, and a name already there is ignored.
    if (run.command_line.offload_target_list == nullptr) {
        run.command_line.offload_target_list = strndup_or_exit(name, length);
        return;
    }
    for (const char *entry = run.command_line.offload_target_list;;) {
        const char *colon = std::strchr(entry, ':');
        size_t entry_length =
            colon != nullptr ? static_cast<size_t>(colon - entry) : std::strlen(entry);
        if (entry_length == length && std::strncmp(entry, name, length) == 0)
            return;
        if (colon == nullptr)
            break;
        entry = colon + 1;
    }
    // Example: list "a:b" and name "c" grow to 3 + 1 + 2 bytes, one for ':' and one for the NUL,
    // giving "a:b:c".
    size_t old_length = std::strlen(run.command_line.offload_target_list);
    char *list = static_cast<char *>(
        realloc_or_exit(run.command_line.offload_target_list, old_length + length + 2));
    list[old_length] = ':';
    std::memcpy(list + old_length + 1, name, length);
    list[old_length + 1 + length] = '\0';
    run.command_line.offload_target_list = list;
}

// -foffload=TARGETS[=OPTIONS]
static void handle_offload(run_state &run, const char *argument)
{
    // An argument starting with '-' is ignored entirely. Names end at the first '=', so the
    // options after it are not read here.
    if (*argument == '-')
        return;
    const char *end = std::strchr(argument, '=');
    if (end == nullptr)
        end = argument + std::strlen(argument);
    for (const char *name = argument;;) {
        const char *comma =
            static_cast<const char *>(std::memchr(name, ',', static_cast<size_t>(end - name)));
        const char *name_end = comma != nullptr ? comma : end;
        size_t length = static_cast<size_t>(name_end - name);
        // "disable" empties the list, dropping names added before it, and stops the scan, so names
        // after it are not added.
        if (length == 7 && std::strncmp(name, "disable", 7) == 0) {
            std::free(run.command_line.offload_target_list);
            run.command_line.offload_target_list = strdup_or_exit("");
            return;
        }
        if (!is_supported_offload_target(name, length)) {
            // The name is not NUL-terminated inside the argument, so a held copy is made for the
            // message.
            char *text = held_copy(run.storage.held, name, length);
            fatal_error(UNKNOWN_LOCATION, "ORV is not configured to support %s as offload target",
                        text);
        }
        add_offload_target(run, name, length);
        if (comma == nullptr)
            return;
        name = comma + 1;
    }
}

// -time=FILE: the stage times are appended to FILE from now on.
static void open_time_report(run_state &run, const char *name)
{
    // A later -time= closes the earlier stream, so only the last file named receives the times.
    if (run.command_line.time_report_file != nullptr)
        std::fclose(run.command_line.time_report_file);
    run.command_line.time_report_file = open_file_stream(name, "a");
}

run_state &driver_handler_run(const option_handler_set *handlers)
{
    // The handler set passed in is the SET member at offset 0 of a driver_handler_set, so the
    // pointer can be cast back to reach the run.
    static_assert(offsetof(driver_handler_set, set) == 0);
    return *reinterpret_cast<const driver_handler_set *>(handlers)->run;
}

bool driver_handle_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t, int kind, location_t location,
                          const option_handler_set *handlers, diagnostic_engine *engine, void (*)())
{
    run_state &run = driver_handler_run(handlers);
    // The driver handler is only used with the global option values, marks and diagnostic engine,
    // at location 0 and kind 0.
    ORV_ASSERT(options == &active_option_values);
    ORV_ASSERT(marks == &explicit_option_marks);
    ORV_ASSERT(kind == 0);
    ORV_ASSERT(location == 0);
    ORV_ASSERT(engine == global_diagnostic_engine);

    // SAVE decides whether the option's canonical form goes into the switch table at the end.
    // CHECKED is passed along with it to append_switch.
    const char *argument = decoded->argument;
    bool checked = false;
    bool save = true;

    switch (decoded->code) {
    case OPT_hashhashhash:
        // -### sets the verbose value and counts an echo-only request, and it is kept out of the
        // switch table.
        options->x_v = 1;
        run.command_line.echo_only_count++;
        save = false;
        break;
    case OPT__completion_:
        run.command_line.completion_prefix = argument;
        checked = true;
        break;
    case OPT__help:
        run.command_line.help_requested = 1;
        // --help, --target-help and --version are also passed to the assembler and linker. The
        // lengths are counted out by hand, e.g. 6 for "--help".
        append_assembler_option(run.parsed, "--help", 6);
        append_linker_option(run.parsed, "--help", 6);
        break;
    case OPT__help_:
        run.command_line.subprocess_help = 2;
        break;
    case OPT__target_help:
        run.command_line.subprocess_help = 1;
        append_assembler_option(run.parsed, "--target-help", 13);
        append_linker_option(run.parsed, "--target-help", 13);
        break;
    case OPT__version:
        run.command_line.version_requested = 1;
        append_assembler_option(run.parsed, "--version", 9);
        append_linker_option(run.parsed, "--version", 9);
        break;
    case OPT__sysroot_:
        // The sysroot points into the argument itself; no copy is made.
        run.installation.sysroot = argument;
        run.installation.sysroot_changed = 1;
        save = false;
        break;
    case OPT__no_sysroot_suffix:
        save = false;
        break;
    case OPT_B:
        add_b_prefix(run.installation, argument);
        checked = true;
        break;
    case OPT_E:
        run.command_line.preprocess_only = 1;
        break;
    case OPT_F:
        // -F and -L are saved as one joined switch whether or not they were given separately, e.g.
        // "-L dir" becomes "-Ldir".
        append_switch(run.parsed, made_text(run.parsed, join_strings("-F", argument, nullptr)), 0,
                      nullptr, false, true);
        save = false;
        break;
    case OPT_L:
        append_switch(run.parsed, made_text(run.parsed, join_strings("-L", argument, nullptr)), 0,
                      nullptr, false, true);
        save = false;
        break;
    case OPT_Wa_:
        split_at_commas(run.parsed, argument, append_assembler_option);
        save = false;
        break;
    case OPT_Wp_:
        split_at_commas(run.parsed, argument, append_preprocessor_option);
        save = false;
        break;
    case OPT_Wl_:
        add_linker_items(run.parsed, argument);
        save = false;
        break;
    case OPT_Xassembler:
        append_assembler_option(run.parsed, argument, std::strlen(argument));
        save = false;
        break;
    case OPT_Xpreprocessor:
        append_preprocessor_option(run.parsed, argument, std::strlen(argument));
        save = false;
        break;
    case OPT_Xlinker:
        // The argument becomes an input with language "*", like the -Wl, items and -l below.
        append_input_file(run.parsed, argument, "*");
        save = false;
        break;
    case OPT_dumpspecs:
        // These calls do not return, so no break follows them.
        dump_specs_and_exit(run.named_specs);
    case OPT_dumpversion:
        print_and_exit("10");
    case OPT_dumpfullversion:
        print_and_exit("10.3.0");
    case OPT_dumpmachine:
        print_and_exit("moxit");
    case OPT_fcompare_debug:
    case OPT_fcompare_debug_:
        handle_compare_debug(run, decoded);
        save = false;
        break;
    case OPT_fcompare_debug_second:
        run.command_line.compare_debug_second = 1;
        break;
    case OPT_fdiagnostics_color_:
        // The option's value is the colour mode, passed to the engine unchanged; the URL mode
        // below is handled the same way.
        diagnostic_engine_color_mode(engine, static_cast<int>(decoded->value));
        break;
    case OPT_fdiagnostics_urls_:
        diagnostic_engine_url_mode(engine, static_cast<int>(decoded->value));
        break;
    case OPT_foffload_:
        handle_offload(run, argument);
        break;
    case OPT_fuse_ld_eq_plank:
        run.command_line.linker_suffix = ".plank";
        break;
    case OPT_fuse_ld_eq_brass:
        run.command_line.linker_suffix = ".brass";
        break;
    case OPT_fwpa:
        // An empty string is stored for -fwpa.
        options->x_fwpa_ = "";
        break;
    case OPT_l:
        // -l NAME becomes the input "-lNAME" with language "*", so it sits among the input files
        // in command-line order.
        append_input_file(run.parsed, made_text(run.parsed, join_strings("-l", argument, nullptr)),
                          "*");
        save = false;
        break;
    case OPT_o:
        // The output name points into the argument. The save-temps base is a fresh copy, and the
        // old one is freed, so the last -o wins.
        run.command_line.output_given = 1;
        run.command_line.output_file = argument;
        std::free(run.command_line.save_temps_base);
        run.command_line.save_temps_base = strdup_or_exit(argument);
        append_switch(run.parsed, "-o", 1, &argument, false, true);
        save = false;
        break;
    case OPT_pipe:
    case OPT_shared_liborv:
    case OPT_static_liborv:
    case OPT_static_libfortrox:
    case OPT_static_libvelstd:
        // These are saved as switches, with CHECKED set.
        checked = true;
        break;
    case OPT_print_liborv_file_name:
        // The file name to print is set to "liborv.a", as if -print-file-name= had been given with
        // it.
        options->x_print_file_name_ = "liborv.a";
        save = false;
        break;
    case OPT_save_temps:
        run.command_line.save_temps_mode = 1;
        checked = true;
        break;
    case OPT_save_temps_:
        // "cwd" gives mode 1, as plain -save-temps does, and "obj" or "object" gives mode 2;
        // anything else is fatal, quoting the option as written.
        if (std::strcmp(argument, "cwd") == 0)
            run.command_line.save_temps_mode = 1;
        else if (std::strcmp(argument, "obj") == 0 || std::strcmp(argument, "object") == 0)
            run.command_line.save_temps_mode = 2;
        else
            fatal_error(UNKNOWN_LOCATION, "%qs is an unknown %<-save-temps%> option",
                        decoded->original_text);
        break;
    case OPT_specs_: {
        // Specs files are kept in command-line order by walking to the list's tail; each name
        // points into its argument.
        user_specs_file *entry =
            static_cast<user_specs_file *>(malloc_or_exit(sizeof(user_specs_file)));
        entry->name = argument;
        entry->next = nullptr;
        user_specs_file **tail = &run.command_line.user_specs_files;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = entry;
        checked = true;
        break;
    }
    case OPT_time_:
        open_time_report(run, argument);
        save = false;
        break;
    case OPT_x:
        // "-x none" clears the language. Any other language is recorded with the number of inputs
        // seen so far.
        if (std::strcmp(argument, "none") == 0) {
            run.command_line.current_language = nullptr;
        } else {
            run.command_line.current_language = argument;
            run.command_line.inputs_at_last_language = run.parsed.input_count;
        }
        save = false;
        break;
    case OPT_no_canonical_prefixes:
    // These are kept out of the switch table.
    case OPT_pass_exit_codes:
    case OPT_print_file_name_:
    case OPT_print_multi_directory:
    case OPT_print_multi_lib:
    case OPT_print_multi_os_directory:
    case OPT_print_multiarch:
    case OPT_print_prog_name_:
    case OPT_print_search_dirs:
    case OPT_print_sysroot:
    case OPT_print_sysroot_headers_suffix:
    case OPT_time:
    case OPT_wrapper:
        save = false;
        break;
    default:
        break;
    }

    // The canonical form's first text is the switch, and the rest are its arguments, e.g. three
    // canonical texts give two arguments from canonical[1].
    if (save)
        append_switch(run.parsed, decoded->canonical[0],
                      static_cast<int>(decoded->canonical_count) - 1, &decoded->canonical[1],
                      checked, true);
    // Every option that returns here counts as handled; the paths that fail or answer a query end
    // the run instead.
    return true;
}

}  // namespace orv
