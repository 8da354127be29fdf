/*
 * Prints the backtrace shown after an internal error and shortens source paths for assertion
 * reports. print_internal_error_backtrace creates the walkback state on its first call. It then
 * walks the stack, calling print_backtrace_frame for each frame with a shared int counter and
 * report_backtrace_error on failures. The frame callback skips nameless frames and the engine's
 * own leading frames, stops at the frame limit or at a driver function such as main, and prints
 * names demangled when possible.
 */
#include "diagnostics/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "walkback/walkback.h"

namespace orv {

const char bug_report_address[] = "<https://orv.example.org/bugs/>";

// The walk stops at the first frame of one of these functions.
static const char *const backtrace_stop_names[] = {"main", "toplev::main", "execute_one_pass",
                                                   "compile_file"};
static const int backtrace_frame_limit = 20;
// The backtrace state lives for the rest of the process; an internal error
// ends the run, so it is created once.
static walkback_state *backtrace_state = nullptr;
static const int backtrace_demangle_options =
    DM_PARAMETERS | DM_QUALIFIERS | DM_VERBOSE | DM_ITANIUM;

static const char *engine_source_name()
{
    return path_basename(diagnostic_source_path);
}

const char *shorten_source_path(const char *path)
{
    // Only paths starting with '.' or '/' are shortened; any other path is returned as it is.
    if (path[0] != '.' && path[0] != '/')
        return path;
    const char *p = path;
    // Each leading "../" (or "..\") group is skipped, so "../../a/b.c" becomes "a/b.c".
    while (p[0] == '.' && p[1] == '.' && (p[2] == '/' || p[2] == '\\'))
        p += 3;
    if (*p == '/') {
        // Skips the prefix an absolute path shares with the engine's own path. With an own path
        // "/src/orv/diagnostics/fatal.cpp", the path "/src/orv/locations/x.cpp" matches up to 'l'.
        const char *own = diagnostic_source_path;
        while (*p != '\0' && *own != '\0' && *p == *own) {
            p++;
            own++;
        }
    }
    // Backing up to the last separator keeps a partly matched directory name whole, so the example
    // above gives "locations/x.cpp".
    while (p > path && p[-1] != '/' && p[-1] != '\\')
        p--;
    return p;
}

static bool is_stop_name(const char *name)
{
    for (const char *stop : backtrace_stop_names) {
        size_t length = std::strlen(stop);
        // A stop name matches as a prefix followed by the end or '(', so a demangled name with its
        // parameter list also stops the walk.
        if (std::strncmp(name, stop, length) == 0 && (name[length] == '\0' || name[length] == '('))
            return true;
    }
    return false;
}

int print_backtrace_frame(void *data, uintptr_t pc, const char *file_name, int line,
                          const char *function_name)
{
    int *counter = static_cast<int *>(data);
    // A frame with neither a file nor a function is skipped without using up the frame limit.
    if (file_name == nullptr && function_name == nullptr)
        return 0;
    // Only while nothing has been printed yet: leading frames from the engine's own source file
    // are the reporting code itself.
    if (*counter == 0 && file_name != nullptr &&
        std::strcmp(path_basename(file_name), engine_source_name()) == 0)
        return 0;
    if (*counter >= backtrace_frame_limit)
        return 1;
    ++*counter;
    if (function_name != nullptr) {
        char *demangled = demangle_symbol(function_name, backtrace_demangle_options);
        const char *name = demangled != nullptr ? demangled : function_name;
        if (is_stop_name(name)) {
            std::free(demangled);
            return 1;
        }
        std::fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc), name,
                     file_name != nullptr ? file_name : "???", line);
        std::free(demangled);
        return 0;
    }
    std::fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc), "???",
                 file_name != nullptr ? file_name : "???", line);
    return 0;
}

void report_backtrace_error(void *, const char *message, int error_number)
{
    // Negative error numbers are ignored; zero prints the message without an error text.
    if (error_number < 0)
        return;
    std::fprintf(stderr, "%s%s%s\n", message, error_number != 0 ? ": " : "",
                 error_number != 0 ? errno_text(error_number) : "");
}

int print_internal_error_backtrace()
{
    int frames = 0;
    if (backtrace_state == nullptr)
        backtrace_state = walkback_new_state(nullptr, 0, report_backtrace_error, nullptr);
    if (backtrace_state != nullptr)
        walkback_trace_stack(backtrace_state, 2, print_backtrace_frame, report_backtrace_error,
                             &frames);
    return frames;
}

}  // namespace orv
