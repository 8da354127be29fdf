#include "diagnostics/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "support/assertion.h"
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

void report_assertion_as_internal_error(const char *file, int line, const char *function)
{
    internal_error("in %s, at %s:%d", function, shorten_source_path(file), line);
}

const char *shorten_source_path(const char *path)
{
    if (path[0] != '.' && path[0] != '/')
        return path;
    const char *p = path;
    while (p[0] == '.' && p[1] == '.' && (p[2] == '/' || p[2] == '\\'))
        p += 3;
    if (*p == '/') {
        const char *own = diagnostic_source_path;
        while (*p != '\0' && *own != '\0' && *p == *own) {
            p++;
            own++;
        }
    }
    while (p > path && p[-1] != '/' && p[-1] != '\\')
        p--;
    return p;
}

static bool is_stop_name(const char *name)
{
    for (const char *stop : backtrace_stop_names) {
        size_t length = std::strlen(stop);
        if (std::strncmp(name, stop, length) == 0 && (name[length] == '\0' || name[length] == '('))
            return true;
    }
    return false;
}

int print_backtrace_frame(void *data, uintptr_t pc, const char *file_name, int line,
                          const char *function_name)
{
    int *counter = static_cast<int *>(data);
    if (file_name == nullptr && function_name == nullptr)
        return 0;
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
    if (error_number < 0)
        return;
    std::fprintf(stderr, "%s%s%s\n", message, error_number != 0 ? ": " : "",
                 error_number != 0 ? errno_text(error_number) : "");
}

[[noreturn]] static void end_internal_error(diagnostic_engine *engine, int frames)
{
    if (engine->abort_on_error)
        std::abort();
    notice_to_stream(stderr, "Please submit a full bug report,\n"
                             "with preprocessed source if appropriate.\n");
    if (frames > 0)
        notice_to_stream(stderr, "Please include the complete backtrace with any bug report.\n");
    notice_to_stream(stderr, "See %s for instructions.\n", bug_report_address);
    diagnostic_engine_end_early(engine);
    std::exit(4);
}

void diagnostic_action_after_output(diagnostic_engine *engine, int kind)
{
    switch (kind) {
    case kind_warning:
    case kind_anachronism:
    case kind_note:
    case kind_debug:
        return;
    case kind_error:
    case kind_sorry:
        if (engine->abort_on_error)
            std::abort();
        if (engine->fatal_errors) {
            notice_to_stream(stderr, "compilation terminated due to -Wfatal-errors.\n");
            diagnostic_engine_shutdown(engine);
            std::exit(1);
        }
        return;
    case kind_fatal:
        if (engine->abort_on_error)
            std::abort();
        diagnostic_engine_shutdown(engine);
        notice_to_stream(stderr, "compilation terminated.\n");
        std::exit(1);
    case kind_internal_error: {
        int frames = 0;
        if (backtrace_state == nullptr)
            backtrace_state = walkback_new_state(nullptr, 0, report_backtrace_error, nullptr);
        if (backtrace_state != nullptr)
            walkback_trace_stack(backtrace_state, 2, print_backtrace_frame, report_backtrace_error,
                                 &frames);
        end_internal_error(engine, frames);
    }
    case kind_internal_error_no_backtrace:
        end_internal_error(engine, 0);
    default:
        ORV_ASSERT_IN(false, "diagnostic_action_after_output");
    }
}

}  // namespace orv
