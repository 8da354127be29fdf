// The environment manager's operations over the C library's environment, and
// the building of the exported variables.
#include "driver/env_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/switches.h"
#include "driver/temp_files.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "support/assertion.h"
#include "support/block_pool.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

// The traces print a missing value as "(null)".
static const char *printable(const char *value)
{
    return value != nullptr ? value : "(null)";
}

void env_manager::set_flags(bool new_can_restore, bool new_trace)
{
    can_restore = new_can_restore;
    trace = new_trace;
}

const char *env_manager::getenv(const char *name)
{
    const char *value = std::getenv(name);
    if (trace)
        std::fprintf(stderr, "env_manager::getenv (%s) -> %s\n", name, printable(value));
    return value;
}

void env_manager::xput(const char *string)
{
    if (trace)
        std::fprintf(stderr, "env_manager::xput (%s)\n", string);
    if (verbose_flag)
        notice_to_stream(stderr, "%s\n", string);

    if (can_restore) {
        const char *equals = std::strchr(string, '=');
        ORV_ASSERT(equals != nullptr);
        char *name = strndup_or_exit(string, static_cast<size_t>(equals - string));
        const char *old = std::getenv(name);
        if (trace)
            std::fprintf(stderr, "saving old value: %s\n", printable(old));
        vec_push(saved_values, saved_value{name, old != nullptr ? strdup_or_exit(old) : nullptr});
    }

    // putenv keeps the string itself; the caller never frees it.
    putenv(const_cast<char *>(string));
}

void env_manager::restore()
{
    ORV_ASSERT(can_restore);
    for (uint32_t i = vec_length(saved_values); i-- > 0;) {
        saved_value &saved = (*saved_values)[i];
        if (trace)
            std::printf("restoring saved key: %s value: %s\n", saved.name, printable(saved.value));
        if (saved.value != nullptr)
            setenv(saved.name, saved.value, 1);
        else
            unsetenv(saved.name);
        free(saved.name);
        free(saved.value);
    }
    vec_truncate(saved_values, 0);
}

// Starts a new text "NAME=" on export_buffer (set up on first use). The
// texts built before stay alive on it, so the environment can keep them.
static void start_export(const char *name)
{
    if (export_buffer.current_chunk == nullptr)
        obstack_setup(&export_buffer, 0, 0, pool_chunk_alloc, pool_chunk_free);
    obstack_grow(&export_buffer, name, std::strlen(name));
    obstack_1grow(&export_buffer, '=');
}

// Ends the text on export_buffer and puts it into the environment.
static void finish_export(void)
{
    obstack_1grow(&export_buffer, '\0');
    env.xput(static_cast<const char *>(obstack_finish(&export_buffer)));
}

// Appends TEXT for use inside single quotes: each single quote in it is
// written as '\'' (close, escaped quote, reopen).
static void grow_escaped(const char *text)
{
    for (const char *quote; (quote = std::strchr(text, '\'')) != nullptr; text = quote + 1) {
        obstack_grow(&export_buffer, text, static_cast<size_t>(quote - text));
        obstack_grow(&export_buffer, "'\\''", 4);
    }
    obstack_grow(&export_buffer, text, std::strlen(text));
}

// Appends PREFIX and TEXT as one single-quoted word.
static void grow_quoted(const char *prefix, const char *text)
{
    obstack_1grow(&export_buffer, '\'');
    obstack_grow(&export_buffer, prefix, std::strlen(prefix));
    grow_escaped(text);
    obstack_1grow(&export_buffer, '\'');
}

void export_variable(const char *name, const char *value)
{
    start_export(name);
    obstack_grow(&export_buffer, value, std::strlen(value));
    finish_export();
}

void export_assembler_options(const run_state &run)
{
    if (vec_is_empty(run.parsed.assembler_options))
        return;
    start_export("HUBLINK_AS_OPTIONS");
    for (uint32_t i = 0; i < run.parsed.assembler_options->count; i++) {
        if (i != 0)
            obstack_1grow(&export_buffer, ' ');
        grow_quoted("", (*run.parsed.assembler_options)[i]);
    }
    finish_export();
}

// Exports the finished NAME=VALUE TEXT on export_buffer. When it is longer
// than one environment string may be, VALUE goes to a new temporary file
// instead and NAME=@FILE is exported: a quoted list starts with a quote, so
// the two forms cannot be mistaken for each other.
static void export_list(const char *name, char *text)
{
    if (std::strlen(text) + 1 <= moxit_environment_string_limit()) {
        env.xput(text);
        return;
    }
    char *file = make_temp_file("", 1, 0);
    std::FILE *stream = moxit_fopen(file, "w");
    if (stream == nullptr)
        fatal_error(UNKNOWN_LOCATION, "could not open temporary response file %s", file);
    const char *value = text + std::strlen(name) + 1;
    if (std::fputs(value, stream) == EOF) {
        // Closed before the run ends, which a caller may survive.
        std::fclose(stream);
        fatal_error(UNKNOWN_LOCATION, "could not write to temporary response file %s", file);
    }
    if (std::fclose(stream) != 0)
        fatal_error(UNKNOWN_LOCATION, "could not close temporary response file %s", file);
    obstack_free(&export_buffer, text);
    start_export(name);
    obstack_1grow(&export_buffer, '@');
    obstack_grow(&export_buffer, file, std::strlen(file));
    free(file);
    finish_export();
}

void export_switches_for_children(const run_state &run)
{
    start_export("HUBLINK_ORV_OPTIONS");
    for (int i = 0; i < run.parsed.switches.count; i++) {
        const switch_record &entry = run.parsed.switches.entries[i];
        // The blank goes before a skipped switch too.
        if (i != 0)
            obstack_1grow(&export_buffer, ' ');
        if ((entry.live_flags & (SWITCH_IGNORE | SWITCH_KEEP_FOR_DRIVER)) == SWITCH_IGNORE)
            continue;
        grow_quoted("-", entry.text);
        for (const char **arg = entry.args; arg != nullptr && *arg != nullptr; arg++) {
            obstack_1grow(&export_buffer, ' ');
            grow_quoted("", *arg);
        }
    }
    obstack_1grow(&export_buffer, '\0');
    export_list("HUBLINK_ORV_OPTIONS", static_cast<char *>(obstack_finish(&export_buffer)));
}

void export_lto_relay_location(run_state &run)
{
    char *name = locate_file_on_prefixes(run.installation, &run.installation.exec_search_path,
                                         "lto-relay", MOXIT_X_OK, false);
    if (name == nullptr)
        return;
    // The spec interpreter splits at blanks and tabs that are not escaped.
    size_t blanks = 0;
    for (const char *p = name; *p != '\0'; p++)
        blanks += *p == ' ' || *p == '\t';
    char *escaped = static_cast<char *>(malloc_or_exit(std::strlen(name) + blanks + 1));
    char *out = escaped;
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == ' ' || *p == '\t')
            *out++ = '\\';
        *out++ = *p;
    }
    *out = '\0';
    free(name);
    replace_spec_text(run.named_specs, "lto_relay", escaped);
    export_variable("HUBLINK_LTO_RELAY", escaped);
}

void export_search_path_variables(const run_state &run)
{
    env.xput(export_prefix_list(run.installation, &run.installation.exec_search_path,
                                "COMPILER_PATH", true, false));
    env.xput(export_prefix_list(run.installation, &run.installation.startfile_search_path,
                                "LIBRARY_PATH", true, true));
}

void check_jobserver_descriptors(void)
{
    static const char word[] = "--jobserver-auth=";
    const char *makeflags = env.getenv("MAKEFLAGS");
    if (makeflags == nullptr)
        return;
    const char *auth = std::strstr(makeflags, word);
    if (auth == nullptr)
        return;
    int read_fd = -1;
    int write_fd = -1;
    if (std::sscanf(auth + sizeof word - 1, "%d,%d", &read_fd, &write_fd) == 2 && read_fd > 0 &&
        write_fd > 0 && descriptor_is_open(read_fd) && descriptor_is_open(write_fd))
        return;
    // The jobserver cannot be used: drop its word, keep what follows it.
    start_export("MAKEFLAGS");
    obstack_grow(&export_buffer, makeflags, static_cast<size_t>(auth - makeflags));
    const char *rest = std::strchr(auth, ' ');
    if (rest != nullptr)
        obstack_grow(&export_buffer, rest, std::strlen(rest));
    finish_export();
}

void export_offload_target_names(run_state &run)
{
    if (run.command_line.offload_target_list != nullptr &&
        run.command_line.offload_target_list[0] != '\0')
        export_variable("OFFLOAD_TARGET_NAMES", run.command_line.offload_target_list);
    free(run.command_line.offload_target_list);
    run.command_line.offload_target_list = nullptr;
}

}  // namespace orv
