// Command-line processing: switches, inputs and the search paths of the
// environment and the installation.
#include "driver/process_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/cxx_hook.h"
#include "driver/driver_options.h"
#include "driver/env_manager.h"
#include "driver/prefix_translation.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/switches.h"
#include "options/common_handler.h"
#include "options/target_hooks.h"
#include "platform/files.h"
#include "platform/read_files.h"
#include "support/assertion.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The three default prefixes all begin with default_standard_prefix. find_installation_prefixes
// relocates between them, and add_standard_prefixes inserts them into the search paths when no
// exec prefix was found.
static const char standard_exec_prefix[] = "/dev/env/MOXDIR/lib/orv/";
static const char standard_libexec_prefix[] = "/dev/env/MOXDIR/libexec/orv/";
static const char standard_bindir_prefix[] = "/dev/env/MOXDIR/bin/";

// True only when access with MOXIT_F_OK succeeds; on failure errno is left as the access call set
// it, and add_input_argument reports that value.
static bool file_exists(const char *name)
{
    return moxit_access(name, MOXIT_F_OK) == 0;
}

// Step 4: the installation prefixes, from ORV_EXEC_PREFIX or from where the
// program itself lies.
static void find_installation_prefixes(installation_state &installation,
                                       const char *exec_prefix_value, const char *program,
                                       bool resolve_links)
{
    char *relocated;
    if (exec_prefix_value != nullptr) {
        // Under -no-canonical-prefixes the relocation does not resolve links in the program name.
        auto relocate = resolve_links ? relocated_prefix : relocated_prefix_no_resolve;
        installation.exec_prefix = strdup_or_exit(exec_prefix_value);
        // ORV_EXEC_PREFIX is a directory with a final separator, so appending "orv" names a
        // program inside it; that name is relocated from standard_exec_prefix to
        // standard_libexec_prefix.
        char *program_in_prefix = join_strings(exec_prefix_value, "orv", nullptr);
        relocated = relocate(program_in_prefix, standard_exec_prefix, standard_libexec_prefix);
        std::free(program_in_prefix);
    } else {
        // Both prefixes are relocated from one search and resolution of the
        // name.
        char *full_name = relocation_program_name(program, resolve_links);
        installation.exec_prefix =
            relocated_prefix_no_resolve(full_name, standard_bindir_prefix, standard_exec_prefix);
        relocated =
            relocated_prefix_no_resolve(full_name, standard_bindir_prefix, standard_libexec_prefix);
        std::free(full_name);
        if (installation.exec_prefix != nullptr)
            export_variable("ORV_EXEC_PREFIX", installation.exec_prefix);
    }
    // The libexec prefix is never null after this step, even when no exec prefix was found.
    installation.libexec_prefix =
        relocated != nullptr ? relocated : strdup_or_exit(standard_libexec_prefix);
}

// Step 6: the standard prefix is the exec prefix without a final
// "/lib/orv/"; the libexec and exec prefixes head the two search paths.
static void install_exec_prefixes(installation_state &installation)
{
    // Example: "/opt/x/lib/orv/" has length 15, and its last nine bytes are "/lib/orv/", so length
    // becomes 6 and the standard prefix becomes "/opt/x". The test length > 9 keeps a prefix that
    // is exactly "/lib/orv/" whole.
    size_t length = std::strlen(installation.exec_prefix);
    if (length > 9 && is_dir_separator(installation.exec_prefix[length - 1])) {
        const char *tail = installation.exec_prefix + length - 9;
        if (is_dir_separator(tail[0]) && path_compare_n(tail + 1, "lib", 3) == 0 &&
            is_dir_separator(tail[4]) && path_compare_n(tail + 5, "orv", 3) == 0)
            length -= 9;
    }
    set_standard_prefix(installation, installation.exec_prefix, length);
    insert_prefix(installation, &installation.exec_search_path, installation.libexec_prefix, "ORV",
                  1, 0, 0);
    insert_prefix(installation, &installation.startfile_search_path, installation.exec_prefix,
                  "ORV", 1, 0, 0);
}

// Calls ADD with each directory of the ';'-separated LIST: an empty element is
// "./", and an element gets a final '/' when it has no final separator.
static void for_each_listed_directory(installation_state &installation, const char *list,
                                      void (*add)(installation_state &installation,
                                                  const char *directory))
{
    // Example: "a;;b/" yields "a/", then "./", then "b/". A trailing ';' yields a final "./", and
    // an empty list yields "./" once.
    for (;;) {
        const char *end = std::strchr(list, ';');
        size_t length = end != nullptr ? static_cast<size_t>(end - list) : std::strlen(list);
        char *directory;
        if (length == 0)
            directory = strdup_or_exit("./");
        else if (is_dir_separator(list[length - 1]))
            directory = strndup_or_exit(list, length);
        else {
            // Two extra bytes are allocated, one for the added '/' and one for the terminator.
            directory = static_cast<char *>(malloc_or_exit(length + 2));
            std::memcpy(directory, list, length);
            directory[length] = '/';
            directory[length + 1] = '\0';
        }
        // The directory text is freed as soon as ADD returns, so ADD must copy it if it keeps it.
        add(installation, directory);
        std::free(directory);
        if (end == nullptr)
            return;
        list = end + 1;
    }
}

// A COMPILER_PATH directory is searched both for programs and for include files.
static void add_compiler_path_directory(installation_state &installation, const char *directory)
{
    insert_prefix(installation, &installation.exec_search_path, directory, nullptr, 1, 0, 0);
    insert_prefix(installation, &installation.include_search_path, directory, nullptr, 1, 0, 0);
}

// LIBRARY_PATH and LPATH directories go only on the startfile search path.
static void add_library_path_directory(installation_state &installation, const char *directory)
{
    insert_prefix(installation, &installation.startfile_search_path, directory, nullptr, 1, 0, 1);
}

// Step 12: an input file. A name ending in "@NUMBER" (an archive member) is
// checked without that suffix when the archive exists.
static void add_input_argument(run_state &run, const char *argument)
{
    // Example: for "lib.a@128", sscanf reads 128 and consumes 3 characters, so at[4] is the
    // terminator and archive becomes "lib.a". "x@12y" is not split, because characters follow the
    // number. A leading '@' is never taken as a suffix.
    const char *name = argument;
    char *archive = nullptr;
    const char *at = std::strrchr(argument, '@');
    if (at != nullptr && at != argument) {
        long offset;
        int consumed = 0;
        if (std::sscanf(at + 1, "%li%n", &offset, &consumed) == 1 && at[1 + consumed] == '\0') {
            archive = strndup_or_exit(argument, static_cast<size_t>(at - argument));
            // "-" is not checked as an archive, and an archive that does not exist leaves the full
            // argument to be checked.
            if (std::strcmp(archive, "-") != 0 && file_exists(archive))
                name = archive;
        }
    }
    // errno is saved because the second file_exists call overwrites it. For a name with a leading
    // '@' whose bare name is missing too, the message names the bare name but still gives the
    // first failure's error.
    if (std::strcmp(name, "-") != 0 && !file_exists(name)) {
        int error = errno;
        const char *reported = name;
        if (name[0] == '@' && !file_exists(name + 1))
            reported = name + 1;
        errno = error;
        error_at(UNKNOWN_LOCATION, "%s: %m", reported);
    } else {
        // The argument is added unchanged, with any "@NUMBER" suffix, under the -x language in
        // force at this point of the command line.
        append_input_file(run.parsed, argument, run.command_line.current_language);
    }
    std::free(archive);
}

// True when INPUT names the file OUTPUT (which STATUS describes) names: the
// same path once links are resolved, or the same regular file, also through
// a hard link or a descriptor name (-o /dev/stdout with standard output on
// the input).
static bool names_same_file(const char *input, const char *output, const moxit_stat_record &status)
{
    // Both names must reach the same device and inode. A regular file is then enough, which covers
    // hard links; for any other kind of file the canonical paths must also match.
    moxit_stat_record in;
    if (moxit_stat(input, &in) != 0 || in.device != status.device || in.inode != status.inode)
        return false;
    return moxit_s_isreg(status.mode) || same_canonical_path(input, output);
}

void refuse_output_naming_input(const run_state &run, const char *output)
{
    // A name that leads to no file names no input; this keeps the check of
    // a run's many new outputs cheap.
    moxit_stat_record status;
    if (moxit_stat(output, &status) != 0)
        return;
    // A response file or a specs file that the run has read.
    if (moxit_s_isreg(status.mode) && moxit_is_read_file(status.device, status.inode))
        fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file", output);
    // Inputs whose language text begins with '*' are not compared with the output.
    for (int i = 0; i < run.parsed.input_count; i++) {
        const char *language = run.parsed.input_files[i].language;
        if ((language == nullptr || language[0] != '*') &&
            names_same_file(run.parsed.input_files[i].name, output, status))
            fatal_error(UNKNOWN_LOCATION, "input file %qs is the same as output file", output);
    }
}

// Step 13; the dependency files that -MF names are checked as well.
void check_output_names(const run_state &run, uint32_t decoded_count, const parsed_option *decoded)
{
    if (run.command_line.output_file != nullptr) {
        if (std::strcmp(run.command_line.output_file, "-") != 0 &&
            std::strcmp(run.command_line.output_file, "/dev/null") != 0)
            refuse_output_naming_input(run, run.command_line.output_file);
        if (run.command_line.output_file[0] == '\0')
            fatal_error(UNKNOWN_LOCATION, "output filename may not be empty");
    }
    // Entry 0 is the program itself, so the scan starts at 1. "-MF -" names no file and is
    // skipped.
    for (uint32_t i = 1; i < decoded_count; i++)
        if (decoded[i].code == OPT_MF && decoded[i].argument != nullptr &&
            std::strcmp(decoded[i].argument, "-") != 0)
            refuse_output_naming_input(run, decoded[i].argument);
}

// Step 14: -save-temps=obj with -o names the temporary files after the output
// without its suffix.
static void settle_save_temps_base(run_state &run)
{
    // Example: base "out/prog.o" has the basename "prog.o", so the text is cut to "out/prog" and
    // the length becomes 8. Only the basename is searched for a dot, so "a.b/prog" keeps all 8
    // bytes.
    if (run.command_line.save_temps_mode == 2 && run.command_line.save_temps_base != nullptr) {
        size_t length = std::strlen(run.command_line.save_temps_base);
        char *dot =
            std::strrchr(const_cast<char *>(path_basename(run.command_line.save_temps_base)), '.');
        if (dot != nullptr) {
            length = static_cast<size_t>(dot - run.command_line.save_temps_base);
            *dot = '\0';
        }
        run.command_line.save_temps_base_length = static_cast<int>(length);
    } else {
        // In every other case the base is freed and cleared, so later code sees no base.
        std::free(run.command_line.save_temps_base);
        run.command_line.save_temps_base = nullptr;
    }
}

// Step 16: ORV_COMPARE_DEBUG asks for -fcompare-debug when the command line
// does not say.
static void read_compare_debug_request(run_state &run)
{
    // Mode 0 means the command line did not decide. ORV_COMPARE_DEBUG="-O2" gives mode 2 and later
    // "-fcompare-debug=-O2"; "1" gives mode 3 and "-fcompare-debug=-gtoggle". An empty value, or
    // "0", leaves mode 0. A negative mode is turned into 0 and must have no option text.
    if (run.command_line.compare_debug_mode == 0) {
        const char *value = env.getenv("ORV_COMPARE_DEBUG");
        if (value != nullptr && value[0] == '-') {
            run.command_line.compare_debug_mode = 2;
            run.command_line.compare_debug_option = value;
        } else if (value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0) {
            run.command_line.compare_debug_mode = 3;
            run.command_line.compare_debug_option = "-gtoggle";
        }
    } else if (run.command_line.compare_debug_mode < 0) {
        run.command_line.compare_debug_mode = 0;
        ORV_ASSERT(run.command_line.compare_debug_option == nullptr);
    }
}

// Steps 17 and 18: the installation's standard directories and the tool
// directory of the target's binary utilities.
static void add_standard_prefixes(installation_state &installation)
{
    // The standard directories are inserted only when no exec prefix was found; otherwise
    // install_exec_prefixes has already placed the exec and libexec prefixes.
    if (installation.exec_prefix == nullptr) {
        insert_prefix(installation, &installation.exec_search_path, standard_libexec_prefix, "ORV",
                      1, 1, 0);
        insert_prefix(installation, &installation.exec_search_path, standard_libexec_prefix,
                      "BINKIT", 1, 2, 0);
        insert_prefix(installation, &installation.exec_search_path, standard_exec_prefix, "BINKIT",
                      1, 2, 0);
        insert_prefix(installation, &installation.startfile_search_path, standard_exec_prefix,
                      "BINKIT", 1, 1, 0);
    }
    const char *base =
        installation.exec_prefix != nullptr ? installation.exec_prefix : standard_exec_prefix;
    // Example: with base "/opt/x/lib/orv/" this is
    // "/opt/x/lib/orv/moxit/10/../../../../moxit/bin/". The library directory differs only in its
    // final "lib/".
    char *tool_bin =
        join_strings(base, "moxit", "/", "10", "/", "../../../../", "moxit", "/", "bin/", nullptr);
    char *tool_lib =
        join_strings(base, "moxit", "/", "10", "/", "../../../../", "moxit", "/", "lib/", nullptr);
    insert_prefix(installation, &installation.exec_search_path, tool_bin, "BINKIT", 1, 0, 0);
    insert_prefix(installation, &installation.startfile_search_path, tool_lib, "BINKIT", 1, 0, 1);
    std::free(tool_bin);
    std::free(tool_lib);
}

// The run is passed along as the context of the handlers, and the 3 is the count of the handler
// entries listed: driver, common and target.
driver_handler_set driver_option_handlers(run_state &run)
{
    return {{on_unknown_driver_option,
             on_wrong_language_option,
             nullptr,
             3,
             {{driver_handle_option, OPTCLASS_DRIVER},
              {common_handle_option, OPTCLASS_COMMON},
              {target_handle_option, OPTCLASS_TARGET}}},
            &run};
}

// The counts are reset first, so the switch table and the input list start empty.
void process_command(run_state &run, uint32_t *decoded_count, parsed_option **decoded)
{
    installation_state &installation = run.installation;
    // 1-2
    const char *exec_prefix_value = env.getenv("ORV_EXEC_PREFIX");
    run.parsed.switches.count = 0;
    run.parsed.input_count = 0;
    run.compilation.library_inputs_added = 0;
    // strcspn keeps the version only up to a first space; "10.3.0" has none, so the whole text is
    // kept. The version spec shares this same text.
    const char *version = "10.3.0";
    installation.compiler_version = strndup_or_exit(version, std::strcspn(version, " "));
    run.named_specs.spec_text_version = installation.compiler_version;

    // 3-4
    bool resolve_links = true;
    // Any -no-canonical-prefixes anywhere on the command line counts. It is looked for here
    // because the prefixes are found at step 4, before the options are handled at step 11.
    for (uint32_t i = 1; i < *decoded_count; i++)
        if ((*decoded)[i].code == OPT_no_canonical_prefixes)
            resolve_links = false;
    // Entry 0 of the decoded options carries the program name used to locate the installation.
    find_installation_prefixes(installation, exec_prefix_value, (*decoded)[0].argument,
                               resolve_links);

    // 5
    lang_specific_driver(decoded, decoded_count, &run.compilation.library_inputs_added);

    // 6-8
    if (installation.exec_prefix != nullptr)
        install_exec_prefixes(installation);
    const char *compiler_path = env.getenv("COMPILER_PATH");
    if (compiler_path != nullptr)
        for_each_listed_directory(installation, compiler_path, add_compiler_path_directory);
    // The library path variables are read only when the cross_compile spec's text begins with '0';
    // LIBRARY_PATH directories are inserted before LPATH ones.
    if (run.named_specs.spec_text_cross_compile[0] == '0') {
        const char *library_path = env.getenv("LIBRARY_PATH");
        if (library_path != nullptr)
            for_each_listed_directory(installation, library_path, add_library_path_directory);
        const char *lpath = env.getenv("LPATH");
        if (lpath != nullptr)
            for_each_listed_directory(installation, lpath, add_library_path_directory);
    }

    // 9
    run.command_line.inputs_at_last_language = -1;

    // 10
    for (uint32_t i = 1; i < *decoded_count; i++) {
        // lang_specific_driver receives both pointers and may replace the array and its count, so
        // the loops from here read *decoded afresh. Any -c, -S or -E sets compile_only before the
        // handlers run, whatever its position.
        uint32_t code = (*decoded)[i].code;
        if (code == OPT_c || code == OPT_S || code == OPT_E) {
            run.command_line.compile_only = 1;
            break;
        }
    }

    // 11-12
    driver_handler_set handlers = driver_option_handlers(run);
    // Inputs and options are handled in command-line order, so each input takes the language of
    // the -x given before it.
    for (uint32_t i = 1; i < *decoded_count; i++) {
        const parsed_option *option = &(*decoded)[i];
        if (option->code == OPTION_INPUT_FILE)
            add_input_argument(run, option->argument);
        else
            read_cmdline_option(&active_option_values, &explicit_option_marks, option, 0,
                                OPTCLASS_DRIVER, &handlers.set, global_diagnostic_engine);
    }

    // 13-16
    check_output_names(run, *decoded_count, *decoded);
    // The save-temps base must be settled before the -pipe check, because that check and the later
    // steps read the settled command-line state.
    settle_save_temps_base(run);
    if (run.command_line.save_temps_mode != 0 && active_option_values.x_pipe) {
        warning_at(UNKNOWN_LOCATION, 0, "%<-pipe%> ignored because %<-save-temps%> specified");
        active_option_values.x_pipe = 0;
    }
    read_compare_debug_request(run);

    // 17-18
    add_standard_prefixes(installation);

    // 19
    if (run.parsed.input_count != 0 &&
        run.parsed.input_count == run.command_line.inputs_at_last_language &&
        run.command_line.current_language != nullptr)
        warning_at(UNKNOWN_LOCATION, 0, "%<-x %s%> after last input file has no effect",
                   run.command_line.current_language);

    // 20
    if (run.command_line.compare_debug_mode == 2 || run.command_line.compare_debug_mode == 3) {
        // The text lives, as the other option texts, on the option obstack.
        append_switch(run.parsed,
                      concat_on_option_obstack(
                          "-fcompare-debug=", run.command_line.compare_debug_option, nullptr),
                      0, nullptr, false, true);
        // Once the switch has been added the mode becomes 1, so the switch is appended only once.
        run.command_line.compare_debug_mode = 1;
    }

    // 21: the stage programs receive the help and version requests.
    if (run.parsed.input_count == 0 &&
        (run.command_line.help_requested || run.command_line.version_requested ||
         run.command_line.subprocess_help))
        append_input_file(run.parsed, "help-dummy", "c");

    // 22
    run.command_line.undefined_env_allowed =
        (active_option_values.x_v && *decoded_count == 2) ||
        (*decoded_count - 1 == static_cast<uint32_t>(run.command_line.version_requested +
                                                     run.command_line.help_requested));

    // 23
    terminate_switch_table(run.parsed);
    // Both lists are closed last, after the compare-debug switch and any help-dummy input have
    // been added.
    terminate_input_list(run.parsed);
}

}  // namespace orv
