// How a run ends after a serious diagnostic: the action after output of
// every printed diagnostic (nothing for warnings and notes; status 1 after a
// fatal error or under -Wfatal-errors; status 4 after an internal error, with
// a backtrace and the bug-report texts), the internal-error report of failed
// assertions, and the two callbacks given to the backtrace reader.
#pragma once

#include <cstdint>

namespace orv {

struct diagnostic_engine;

// Where the bug-report texts send the user (in angle brackets).
extern const char bug_report_address[];

void diagnostic_action_after_output(diagnostic_engine *engine, int kind);

// Reports the internal error "in FUNCTION, at FILE:LINE" with the shortened
// path; installed as assertion_failure_reporter by diagnostic_engine_init.
[[noreturn]] void report_assertion_as_internal_error(const char *file, int line,
                                                     const char *function);

// A pointer into PATH: leading "../" groups and the directories it shares
// with the engine's own source path skipped.
const char *shorten_source_path(const char *path);

// DATA points to the int frame counter. 0 continues the walk, 1 stops it.
int print_backtrace_frame(void *data, uintptr_t pc, const char *file_name, int line,
                          const char *function_name);
void report_backtrace_error(void *data, const char *message, int error_number);

}  // namespace orv
