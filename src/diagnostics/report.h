// The reporting entry points: every other part of the system reports through
// these. Each takes an untranslated printf-like message in the formatter's
// language and a location_t, an annotated_location or nothing (the current
// input position), and reports through global_diagnostic_engine. The entry
// points that return bool return whether the diagnostic was shown.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "diagnostics/diagnostic.h"

namespace orv {

bool emit_diagnostic_of_kind(int kind, location_t location, int option, const char *message, ...);
bool emit_diagnostic_of_kind(int kind, annotated_location *location, int option,
                             const char *message, ...);
bool emit_diagnostic_of_kind_va(int kind, location_t location, int option, const char *message,
                                va_list *args);

void error_at_input(const char *message, ...);
void sorry_at_input(const char *message, ...);
bool warning_at_input(int option, const char *message, ...);
[[noreturn]] void internal_error(const char *message, ...);
[[noreturn]] void internal_error_no_backtrace(const char *message, ...);
[[noreturn]] void fatal_error(location_t location, const char *message, ...);
void error_at(location_t location, const char *message, ...);
void error_at(annotated_location *location, const char *message, ...);
void sorry_at_location(location_t location, const char *message, ...);
bool warning_at(location_t location, int option, const char *message, ...);
bool warning_at(annotated_location *location, int option, const char *message, ...);
bool warning_meta(annotated_location *location, report_metadata *metadata, int option,
                  const char *message, ...);
bool pedwarn(location_t location, int option, const char *message, ...);
bool pedwarn(annotated_location *location, int option, const char *message, ...);
bool permerror(location_t location, const char *message, ...);
bool permerror(annotated_location *location, const char *message, ...);
void inform(location_t location, const char *message, ...);
void inform(annotated_location *location, const char *message, ...);
void inform_plural(location_t location, uint64_t count, const char *singular, const char *plural,
                   ...);
bool warning_n(location_t location, int option, uint64_t count, const char *singular,
               const char *plural, ...);
bool warning_n(annotated_location *location, int option, uint64_t count, const char *singular,
               const char *plural, ...);
void error_plural(location_t location, uint64_t count, const char *singular, const char *plural,
                  ...);
void debug_print_path(event_path *path);

// Reports the internal error "in FUNCTION, at FILE:LINE" with the shortened
// path; installed as assertion_failure_reporter by diagnostic_engine_init.
[[noreturn]] void report_assertion_as_internal_error(const char *file, int line,
                                                     const char *function);

}  // namespace orv
