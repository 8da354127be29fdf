// The informational requests: the first one given is answered, in a fixed
// order of precedence.
#include "driver/info_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/fatal.h"
#include "diagnostics/report.h"
#include "driver/build_configuration.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "options/option_apply.h"
#include "platform/files.h"
#include "support/strbuild.h"
#include "support/vec.h"

namespace orv {

// "install:", "programs:" and "libraries:" lines; the lists begin with '='
// (an export with an empty variable name).
static void print_search_dirs(const installation_state &installation)
{
    // With an exec prefix, the prefix is printed alone; the empty second argument fills the
    // format's second %s. Without one, a fixed directory is followed by the machine suffix.
    if (installation.exec_prefix != nullptr)
        notice_to_stream(stdout, "install: %s%s\n", installation.exec_prefix, "");
    else
        notice_to_stream(stdout, "install: %s%s\n", "/dev/env/MOXDIR/lib/orv/",
                         installation.machine_suffix);
    notice_to_stream(
        stdout, "programs: %s\n",
        export_prefix_list(installation, &installation.exec_search_path, "", false, false));
    notice_to_stream(
        stdout, "libraries: %s\n",
        export_prefix_list(installation, &installation.startfile_search_path, "", false, true));
}

// The full name of NAME found on PATH, or NAME itself, and a newline.
static void print_located_name(installation_state &installation, const search_path *path,
                               const char *name, int mode, bool multilib)
{
    // The result is either null or a heap string, which is freed right after printing. std::free
    // does nothing on null, so the fallback to NAME needs no separate branch.
    char *found = locate_file_on_prefixes(installation, path, name, mode, multilib);
    std::printf("%s\n", found != nullptr ? found : name);
    std::free(found);
}

// A directory of the multilib choice, or "." when there is none.
static void print_directory_or_dot(const char *directory)
{
    std::printf("%s\n", directory != nullptr ? directory : ".");
}

// The error is reported once per run, because standard_output_failed is set after the first
// report. With a null RUN, every failing call reports it again.
bool flush_standard_output(run_state *run)
{
    // ferror also catches a write that failed before this flush, even when fflush itself succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    if (run == nullptr || !run->compilation.standard_output_failed)
        error_at(UNKNOWN_LOCATION, "cannot write to standard output: %m");
    if (run != nullptr)
        run->compilation.standard_output_failed = true;
    return false;
}

// Each request returns as soon as it is answered, so only the first one in this order is served.
// For example, -print-search-dirs together with -print-file-name=crt1.o prints only the search
// directories.
int print_requested_info(run_state &run)
{
    option_values &values = active_option_values;

    if (values.x_print_search_dirs) {
        print_search_dirs(run.installation);
        return 0;
    }
    if (values.x_print_file_name_ != nullptr) {
        print_located_name(run.installation, &run.installation.startfile_search_path,
                           values.x_print_file_name_, MOXIT_R_OK, true);
        return 0;
    }
    // With a linker suffix S from -fuse-ld=, the program looked up is "ld" followed by S. Any
    // other program name is looked up unchanged.
    if (values.x_print_prog_name_ != nullptr) {
        // -fuse-ld= names the linker that "ld" stands for.
        // The option value is replaced by a text that the run keeps with
        // the others the options made.
        if (run.command_line.linker_suffix != nullptr &&
            std::strcmp(values.x_print_prog_name_, "ld") == 0) {
            char *linker = join_strings("ld", run.command_line.linker_suffix, nullptr);
            vec_push(run.parsed.made_option_texts, linker);
            values.x_print_prog_name_ = linker;
        }
        print_located_name(run.installation, &run.installation.exec_search_path,
                           values.x_print_prog_name_, MOXIT_X_OK, false);
        return 0;
    }
    if (values.x_print_multi_lib) {
        print_multilib_listing(run);
        return 0;
    }
    if (values.x_print_multi_directory) {
        print_directory_or_dot(run.installation.multilib_dir);
        return 0;
    }
    if (values.x_print_multiarch) {
        std::printf("%s\n", run.installation.multiarch_dir != nullptr
                                ? run.installation.multiarch_dir
                                : "");
        return 0;
    }
    // Without a sysroot, nothing is printed, yet the run still ends with status 0.
    if (values.x_print_sysroot) {
        if (run.installation.sysroot != nullptr) {
            if (run.installation.sysroot_suffix != nullptr)
                std::printf("%s%s\n", run.installation.sysroot, run.installation.sysroot_suffix);
            else
                std::printf("%s\n", run.installation.sysroot);
        }
        return 0;
    }
    if (values.x_print_multi_os_directory) {
        print_directory_or_dot(run.installation.multilib_os_dir);
        return 0;
    }
    // A missing or empty spec is fatal. A configured spec whose suffix is null prints an empty
    // line.
    if (values.x_print_sysroot_headers_suffix) {
        const char *suffix_spec = run.named_specs.spec_text_sysroot_hdrs_suffix_spec;
        if (suffix_spec == nullptr || suffix_spec[0] == '\0')
            fatal_error(UNKNOWN_LOCATION, "not configured with sysroot headers suffix");
        std::printf("%s\n", run.installation.sysroot_hdrs_suffix != nullptr
                                ? run.installation.sysroot_hdrs_suffix
                                : "");
        return 0;
    }

    // When not verbose, the help ends with the bug-report line. When verbose, the run continues,
    // and standard output is flushed first so that the driver's text comes before whatever the
    // stage programs write to the same output.
    if (run.command_line.help_requested) {
        print_driver_usage(verbose_flag != 0);
        if (!verbose_flag) {
            notice_to_stream(stdout, "\nFor bug reporting instructions, please see:\n");
            std::printf("%s.\n", bug_report_address);
            return 0;
        }
        // The stage programs print their own help next.
        std::fputs("\n", stdout);
        flush_standard_output(&run);
    }
    // Version output follows the same pattern: it ends the run unless -v is also given, and
    // otherwise flushes before the stages print.
    if (run.command_line.version_requested) {
        print_driver_version();
        if (!verbose_flag)
            return 0;
        std::fputs("\n", stdout);
        flush_standard_output(&run);
    }
    // The configuration goes to standard error. "-v" alone ends the run with 0. "-v a.c" returns
    // 1, so compilation goes ahead.
    if (verbose_flag) {
        print_build_configuration(stderr, run.named_specs.spec_text_version);
        return run.parsed.input_count == 0 ? 0 : 1;
    }
    // No informational request was given, so the run continues.
    return 1;
}

}  // namespace orv
