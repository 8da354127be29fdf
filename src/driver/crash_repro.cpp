// Rerunning a compiler proper that ended with an internal error, and keeping
// the preprocessed source of a failure that repeats.
#include "driver/crash_repro.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/build_configuration.h"
#include "driver/response_files.h"
#include "driver/temp_files.h"
#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "support/held_blocks.h"
#include "support/pex.h"
#include "support/xalloc.h"

namespace orv {

enum { REPRO_ATTEMPTS = 3 };

// The build configuration is written and its stream closed before the child is started. The one
// caller that asks for it also passes APPEND, so the child's error output lands after that header
// instead of replacing it.
int run_repro_attempt(const char *const *argv, const char *out, const char *err,
                      bool emit_configuration, const char *version_spec, bool append)
{
    if (emit_configuration) {
        std::FILE *stream = moxit_fopen(err, "a");
        if (stream != nullptr) {
            print_build_configuration(stream, version_spec);
            std::fputc('\n', stream);
            std::fclose(stream);
        }
    }

    // A single stage, marked as the final one, so the pipeline has exactly one child, and its
    // status is gathered below as status 1 of 1.
    pex_pipeline *pipeline = pex_create(PEX_WANT_PIPES, argv[0], nullptr);
    int flags = PEX_FINAL_STAGE | PEX_PATH_SEARCH;
    if (append)
        flags |= PEX_APPEND_OUT | PEX_APPEND_ERR;
    int error = 0;
    // A non-null message means the program could not be started at all; ERROR then carries the
    // system error number when there is one.
    const char *message = pex_run_stage(pipeline, flags, argv[0], argv, out, err, &error);
    if (message != nullptr) {
        pex_destroy(pipeline);
        // Setting errno lets %m print the system's text for the failure; with ERROR at 0 there is
        // no such text, so only the message is reported.
        if (error != 0) {
            errno = error;
            fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", argv[0], message);
        }
        fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", argv[0], message);
    }

    // Starts as REPRO_FAILED, so a status that cannot be gathered, a signal, or an exit code other
    // than 0 and 4 all give this result.
    int result = REPRO_FAILED;
    int status;
    // A child that a signal ended has failed, whatever its low bits say.
    if (pex_gather_status(pipeline, 1, &status) && (status & 0x3ff00) == 0) {
        // With the signal bits clear, the low byte is the exit code: an exit with 4 gives
        // REPRO_INTERNAL_ERROR, 0 gives REPRO_SUCCESS.
        if ((status & 0xff) == 0)
            result = REPRO_SUCCESS;
        else if ((status & 0xff) == 4)
            result = REPRO_INTERNAL_ERROR;
    }
    pex_destroy(pipeline);
    return result;
}

// One buffer is split into two halves of HALF bytes, the first file read into the lower half and
// the second into the upper. Sizes are compared first, so differing sizes, or a file that cannot
// be opened or stat'ed, leave SAME false and the loop runs zero times. For two 10000-byte files
// the blocks are 4096, 4096 and 1808.
bool files_identical(const char *first, const char *second)
{
    constexpr std::int64_t HALF = 4096;
    char *buffer = static_cast<char *>(malloc_or_exit(2 * HALF));
    int fd_first = moxit_open(first, MOXIT_O_RDONLY);
    int fd_second = moxit_open(second, MOXIT_O_RDONLY);
    moxit_stat_record info_first, info_second;
    bool same = fd_first >= 0 && fd_second >= 0 && moxit_fstat(fd_first, &info_first) == 0 &&
                moxit_fstat(fd_second, &info_second) == 0 && info_first.size == info_second.size;
    for (std::int64_t left = same ? info_first.size : 0; left > 0;) {
        size_t block = static_cast<size_t>(left < HALF ? left : HALF);
        // A short read from either file counts as a difference, just like differing bytes.
        if (moxit_read(fd_first, buffer, block) != static_cast<ssize_t>(block) ||
            moxit_read(fd_second, buffer + HALF, block) != static_cast<ssize_t>(block) ||
            std::memcmp(buffer, buffer + HALF, block) != 0) {
            same = false;
            break;
        }
        left -= static_cast<std::int64_t>(block);
    }
    // Only descriptors that actually opened are closed; a failed open left a negative value.
    if (fd_first >= 0)
        moxit_close(fd_first);
    if (fd_second >= 0)
        moxit_close(fd_second);
    std::free(buffer);
    return same;
}

// A missing source or a target that cannot be opened ends the copy silently, with nothing written.
void copy_with_comment_prefix(const char *from, const char *to)
{
    std::FILE *source = moxit_fopen(from, "r");
    if (source == nullptr)
        return;
    std::FILE *target = moxit_fopen(to, "a");
    if (target == nullptr) {
        std::fclose(source);
        return;
    }
    char line[256];
    bool at_line_start = true;
    // fgets returns at most 255 characters, so a longer line arrives in pieces. Only a piece
    // ending in '\n' makes the next piece start a new line, so a 300-character line gets one "//
    // ", not two.
    while (std::fgets(line, sizeof line, source) != nullptr) {
        if (at_line_start)
            std::fputs("// ", target);
        std::fputs(line, target);
        size_t length = std::strlen(line);
        at_line_start = length > 0 && line[length - 1] == '\n';
    }
    std::fclose(source);
    std::fclose(target);
}

// Finds the output option of ARGV (its index in *OUTPUT) and the count of
// its arguments; false when the command must not be rerun.
static bool scan_failed_command(const char *const *argv, size_t *count, size_t *output)
{
    // Example: {"cc1", "-quiet", "x.c", "-o", "x.s"} sets *OUTPUT to 3 and *COUNT to 5 and returns
    // true. A second -o, -E or -ftime-report refuses at once.
    bool quiet = false;
    bool have_output = false;
    size_t n = 0;
    for (; argv[n] != nullptr; n++) {
        const char *arg = argv[n];
        if (std::strcmp(arg, "-E") == 0 || std::strcmp(arg, "-ftime-report") == 0)
            return false;
        // Both a separate "-o" and a joined "-ofile" match here.
        if (arg[0] == '-' && arg[1] == 'o') {
            if (have_output)
                return false;
            have_output = true;
            *output = n;
        } else if (std::strcmp(arg, "-quiet") == 0) {
            quiet = true;
        }
    }
    *count = n;
    // A separate "-o" needs the file name after it.
    if (have_output && argv[*output][2] == '\0' && *output + 1 == n)
        return false;
    return have_output && quiet;
}

// Writes the rerun command as a "//" comment line, then an empty line, at
// the end of the report.
static bool append_command_line(const char *report, const char *const *argv)
{
    // The file is opened for appending, so the command line goes after the error lines that were
    // copied in before.
    std::FILE *stream = moxit_fopen(report, "a+");
    if (stream == nullptr)
        return false;
    // The leading newline ends a last copied line that had none, so the "//" always starts its own
    // line.
    std::fputs("\n//", stream);
    for (const char *const *arg = argv; *arg != nullptr; arg++) {
        std::fputc(' ', stream);
        std::fputs(*arg, stream);
    }
    std::fputs("\n\n", stream);
    std::fclose(stream);
    return true;
}

// run_repro_attempt of ARGV, whose arguments reach the program through a
// response file when the host would refuse them as too long.
static int run_fitted_attempt(held_blocks &held, const char *const *argv, const char *out,
                              const char *err, bool emit_configuration, const char *version_spec,
                              bool append)
{
    // The fitted array is released right after the attempt returns. A fatal error inside the
    // attempt skips the release and leaves it to HELD.
    const char *const *spawned = fit_arguments_to_host(held, argv, 1, true);
    int result = run_repro_attempt(spawned, out, err, emit_configuration, version_spec, append);
    release_fitted_arguments(held, argv, spawned);
    return result;
}

void reproduce_internal_error(held_blocks &held, const char *input_name, const char *const *argv,
                              const char *version_spec)
{
    // No input, standard input or no program name: there is nothing to rerun.
    if (input_name == nullptr || std::strcmp(input_name, "-") == 0 || argv == nullptr ||
        argv[0] == nullptr)
        return;
    size_t count = 0, output = 0;
    if (!scan_failed_command(argv, &count, &output))
        return;

    // The failed command, two options that make runs comparable, room for
    // -E, and the output sent to standard output.
    const char **rerun =
        static_cast<const char **>(hold_block(held, malloc_or_exit((count + 4) * sizeof *rerun)));
    // RERUN has COUNT + 4 slots, e.g. 9 for COUNT 5: the 5 arguments, the two added options at 5
    // and 6, and a null at 7. Slot 8 is used only when -E later takes slot 7.
    std::memcpy(rerun, argv, count * sizeof *rerun);
    rerun[count] = "-frandom-seed=0";
    rerun[count + 1] = "-fdump-noaddr";
    rerun[count + 2] = nullptr;
    // A separate "-o" gets "-" as the file name after it, and a joined one becomes "-o-". Either
    // way the output goes to standard output, which the attempt captures in OUT.
    if (argv[output][2] == '\0')
        rerun[output + 1] = "-";
    else
        rerun[output] = "-o-";

    // Zeroed, so the cleanup loop can skip attempts that were never made.
    char *out[REPRO_ATTEMPTS] = {};
    char *err[REPRO_ATTEMPTS] = {};
    bool reproduced = true;
    // The loop stops at the first attempt that does not end with the internal error. Only the last
    // attempt records the configuration and appends.
    for (int attempt = 0; attempt < REPRO_ATTEMPTS && reproduced; attempt++) {
        out[attempt] = static_cast<char *>(hold_block(held, make_temp_file(".out", 1, 0)));
        err[attempt] = static_cast<char *>(hold_block(held, make_temp_file(".err", 1, 0)));
        bool last = attempt == REPRO_ATTEMPTS - 1;
        reproduced = run_fitted_attempt(held, rerun, out[attempt], err[attempt], last, version_spec,
                                        last) == REPRO_INTERNAL_ERROR;
    }
    // Only attempts 0 and 1 are compared, because attempt 2's error file also carries the
    // configuration header. After an early stop, the && never reaches the null names.
    reproduced = reproduced && files_identical(out[0], out[1]) && files_identical(err[0], err[1]);

    if (!reproduced) {
        notice_to_stream(stderr, "The bug is not reproducible, so it is likely a hardware or OS "
                                 "problem.\n");
    } else {
        // The last attempt's output file becomes the report. Its errors are added as comments,
        // then the command line, then the output of the -E rerun, all appended.
        char *report = out[REPRO_ATTEMPTS - 1];
        char *report_errors = err[REPRO_ATTEMPTS - 1];
        copy_with_comment_prefix(report_errors, report);
        if (append_command_line(report, rerun)) {
            // Slot COUNT + 2 held the terminator; -E takes it, and the spare slot becomes the new
            // terminator.
            rerun[count + 2] = "-E";
            rerun[count + 3] = nullptr;
            if (run_fitted_attempt(held, rerun, report, report_errors, false, version_spec, true) ==
                REPRO_SUCCESS) {
                notice_to_stream(stderr,
                                 "Preprocessed source stored into %s file, please attach this "
                                 "to your bugreport.\n",
                                 report);
                // The report is no longer a temporary file and no longer held, and its slot is
                // nulled, so the cleanup below neither removes nor drops it.
                forget_temporary_file(report);
                drop_held_block(held, report);
                out[REPRO_ATTEMPTS - 1] = nullptr;
            }
        }
    }

    // Every other file that was made is removed and its hold dropped; only a kept report survives.
    for (int attempt = 0; attempt < REPRO_ATTEMPTS; attempt++) {
        char *names[2] = {out[attempt], err[attempt]};
        for (char *name : names) {
            if (name != nullptr) {
                moxit_remove(name);
                drop_held_block(held, name);
            }
        }
    }
    drop_held_block(held, rerun);
}

}  // namespace orv
