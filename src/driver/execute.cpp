// Running one stage command through the child-process pipeline.
#include "driver/execute.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/crash_repro.h"
#include "driver/response_files.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/temp_files.h"
#include "options/option_apply.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "support/chartab.h"
#include "support/held_blocks.h"
#include "support/signal_names.h"
#include "support/xalloc.h"

namespace orv {

char *insert_wrapper(vec<const char *> *&command, const char *wrapper)
{
    char *copy = strdup_or_exit(wrapper);

    // One word, and one more after each run of ',' that follows text; a
    // leading run is skipped.
    uint32_t words = 0;
    const char *scan = copy;
    do {
        words++;
        while (*scan == ',')
            scan++;
    } while ((scan = std::strchr(scan, ',')) != nullptr);

    uint32_t old_count = vec_length(command);
    vec_grow(command, old_count + words);
    const char **slots = command->address();
    std::memmove(slots + words, slots, old_count * sizeof *slots);

    uint32_t word = 0;
    char *p = copy;
    do {
        while (*p == ',')
            *p++ = '\0';
        slots[word++] = p;
    } while ((p = std::strchr(p, ',')) != nullptr);
    return copy;
}

// True when ARGUMENT may be echoed bare under -###: not empty, and only
// letters, digits, '_', '-', '.' and '/'.
static bool echo_needs_no_quotes(const char *argument)
{
    if (*argument == '\0')
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(argument); *p != '\0';
         p++)
        if (!char_is_digit(*p) && !char_is_lower(*p) && !char_is_upper(*p) && *p != '_' &&
            *p != '-' && *p != '.' && *p != '/')
            return false;
    return true;
}

// Writes ARGUMENT in double quotes, with '"', '\\' and '$' escaped.
static void write_quoted(std::FILE *stream, const char *argument)
{
    std::fputc('"', stream);
    for (const char *p = argument; *p != '\0'; p++) {
        if (*p == '"' || *p == '\\' || *p == '$')
            std::fputc('\\', stream);
        std::fputc(*p, stream);
    }
    std::fputc('"', stream);
}

// Puts C at LINE[*LENGTH] when LINE is not null; counts it either way.
static void echo_put(char *line, size_t *length, char c)
{
    if (line != nullptr)
        line[*length] = c;
    ++*length;
}

// The echo line of ARGV, newline included, into LINE (or only its length,
// when LINE is null): an empty line first when help was requested, then each
// argument after a blank, as "" when empty, bare under -v and when it needs no
// quotes, else in double quotes with '"', '\\' and '$' escaped.
static void echo_line(run_state &run, const char *const *argv, char *line, size_t *length)
{
    if (run.command_line.help_requested)
        echo_put(line, length, '\n');
    for (const char *const *arg = argv; *arg != nullptr; arg++) {
        echo_put(line, length, ' ');
        bool quoted =
            **arg == '\0' || (run.command_line.echo_only_count != 0 && !echo_needs_no_quotes(*arg));
        if (quoted)
            echo_put(line, length, '"');
        for (const char *p = *arg; *p != '\0'; p++) {
            if (quoted && (*p == '"' || *p == '\\' || *p == '$'))
                echo_put(line, length, '\\');
            echo_put(line, length, *p);
        }
        if (quoted)
            echo_put(line, length, '"');
    }
    echo_put(line, length, '\n');
}

// The echo of -v and -### on standard error. The stream is unbuffered: the
// line is built whole first, so that it goes out in one write however long
// its arguments are.
static void echo_command(run_state &run, const char *const *argv)
{
    size_t length = 0;
    echo_line(run, argv, nullptr, &length);
    char *line = static_cast<char *>(malloc_or_exit(length));
    size_t filled = 0;
    echo_line(run, argv, line, &filled);
    std::fwrite(line, 1, length, stderr);
    std::fflush(stderr);
    std::free(line);
}

// True when WORD must be quoted in the -time= report.
static bool report_needs_quotes(const char *word)
{
    for (const char *p = word; *p != '\0'; p++)
        if (*p == '"' || *p == '\\' || *p == '$' ||
            char_is_whitespace(static_cast<unsigned char>(*p)))
            return true;
    return false;
}

void report_stage_times(const char *program, const char *const *argv, const pex_time_record &times,
                        bool notice, std::FILE *report_file)
{
    double user = times.user_seconds + times.user_microseconds / 1000000.0;
    double system = times.system_seconds + times.system_microseconds / 1000000.0;
    if (user + system == 0.0)
        return;
    if (notice)
        notice_to_stream(stderr, "# %s %.2f %.2f\n", program, user, system);
    if (report_file != nullptr) {
        std::fprintf(report_file, "%g %g", user, system);
        const char *word = program;
        for (const char *const *arg = argv; word != nullptr; word = *++arg) {
            std::fputc(' ', report_file);
            if (report_needs_quotes(word))
                write_quoted(report_file, word);
            else
                std::fputs(word, report_file);
        }
        std::fputc('\n', report_file);
    }
}

// True when PATH names a compiler proper: its last component, after a '/',
// begins with "ckern".
static bool names_compiler_proper(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr && std::strncmp(slash + 1, "ckern", 5) == 0;
}

// Runs the command in ARGV (null-terminated; PROGRAM is its program text,
// the stage program is word STAGE) and decodes its status: 0 success, -1
// failure.
static int run_command(run_state &run, const char *program, const char *const *argv, uint32_t stage)
{
    const option_values &options = active_option_values;
    bool keep_times = options.x_time || run.command_line.time_report_file != nullptr;
    pex_pipeline *pipeline =
        pex_create(PEX_WANT_PIPES | (keep_times ? PEX_KEEP_TIMES : 0), program_name, nullptr);
    int error = 0;
    // The stage's arguments reach it through a response file when the host
    // would refuse them as too long.
    const char *const *spawned = fit_arguments_to_host(run.storage.held, argv, stage + 1,
                                                       run.command_line.save_temps_mode == 0);
    const char *message =
        pex_run_stage(pipeline, PEX_FINAL_STAGE | (argv[0] == program ? PEX_PATH_SEARCH : 0),
                      argv[0], spawned, nullptr, nullptr, &error);
    release_fitted_arguments(run.storage.held, argv, spawned);
    if (message != nullptr) {
        pex_destroy(pipeline);
        if (error != 0) {
            errno = error;
            fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s: %m", program, message);
        }
        fatal_error(UNKNOWN_LOCATION, "cannot execute %qs: %s", program, message);
    }
    run.compilation.commands_run_count++;

    int status;
    if (!pex_gather_status(pipeline, 1, &status))
        fatal_error(UNKNOWN_LOCATION, "failed to get exit status: %m");
    pex_time_record times = {};
    if (keep_times && !pex_gather_times(pipeline, 1, &times))
        fatal_error(UNKNOWN_LOCATION, "failed to get process times: %m");
    pex_destroy(pipeline);

    int result = 0;
    if ((status & 0x3ff00) != 0) {
        int signal = (status >> 8) & 0x3ff;
        if (signal == MOXIT_SIGPIPE) {
            run.compilation.broken_pipe_count++;
            result = -1;
        } else {
            // No truncated output may be left looking up to date.
            remove_failure_files();
            if (signal == MOXIT_SIGINT || signal == MOXIT_SIGKILL || signal == MOXIT_SIGTERM ||
                signal == MOXIT_SIGQUIT)
                fatal_error(UNKNOWN_LOCATION, "%s signal terminated program %s",
                            signal_description(signal), program);
            internal_error_no_backtrace("%s signal terminated program %s",
                                        signal_description(signal), program);
        }
    } else {
        int code = status & 0xff;
        if (code != 0) {
            if (options.x_freport_bug && code == 4 && names_compiler_proper(argv[0]))
                reproduce_internal_error(run.storage.held, run.interpreter.input_name, argv,
                                         run.named_specs.spec_text_version);
            if (code > run.compilation.highest_status)
                run.compilation.highest_status = code;
            result = -1;
        }
    }

    if (keep_times)
        report_stage_times(program, argv, times, options.x_time != 0,
                           run.command_line.time_report_file);
    return result;
}

int execute(run_state &run, vec<const char *> *&command)
{
    const char *wrapper = active_option_values.x_wrapper;

    // The stage program is looked up on the exec search path; with a
    // wrapper, the wrapper becomes the program and the stage program's full
    // name one of its arguments.
    const char *written = (*command)[0];
    held_blocks &held = run.storage.held;
    char *full_name = static_cast<char *>(hold_block(
        held, locate_file_on_prefixes(run.installation, &run.installation.exec_search_path, written,
                                      MOXIT_X_OK, false)));
    if (full_name != nullptr)
        (*command)[0] = full_name;
    uint32_t wrapper_words = 0;
    char *wrapper_copy = nullptr;
    if (wrapper != nullptr) {
        uint32_t old_count = vec_length(command);
        wrapper_copy = static_cast<char *>(hold_block(held, insert_wrapper(command, wrapper)));
        wrapper_words = vec_length(command) - old_count;
    }
    const char *program = (*command)[0];
    if (wrapper == nullptr)
        program = written;
    vec_push(command, static_cast<const char *>(nullptr));
    const char *const *argv = command->address();

    for (const char *const *arg = argv; *arg != nullptr; arg++)
        if (std::strcmp(*arg, "|") == 0)
            fatal_error(UNKNOWN_LOCATION, "%<-pipe%> not supported");

    int result;
    if (verbose_flag)
        echo_command(run, argv);
    if (verbose_flag && run.command_line.echo_only_count != 0) {
        run.compilation.commands_run_count++;
        result = 0;
    } else {
        result = run_command(run, program, argv, wrapper_words);
    }

    // The command buffer is left as it came (null-terminated): the wrapper
    // words go and the program text is back in place of its full name.
    if (wrapper_copy != nullptr) {
        const char **slots = command->address();
        uint32_t count = vec_length(command) - wrapper_words;
        std::memmove(slots, slots + wrapper_words, count * sizeof *slots);
        vec_truncate(command, count);
        drop_held_block(held, wrapper_copy);
    }
    if (full_name != nullptr) {
        (*command)[0] = written;
        drop_held_block(held, full_name);
    }
    return result;
}

}  // namespace orv
