// Every internal consistency check of the system ends in
// report_failed_assertion, which reports the internal error
// "in FUNCTION, at FILE:LINE" and ends the run with status 4. The diagnostic
// engine installs assertion_failure_reporter so that the report takes its
// internal-error road (message, backtrace, bug-report texts); until then the
// report is written straight to the standard error stream in the same form.
#pragma once

namespace orv {

[[noreturn]] void report_failed_assertion(const char *file, int line, const char *function);

// Must not return; if it does, the program aborts.
extern void (*assertion_failure_reporter)(const char *file, int line, const char *function);

}  // namespace orv

#define ORV_ASSERT(condition)                                                   \
    ((condition) ? static_cast<void>(0)                                         \
                 : ::orv::report_failed_assertion(__FILE__, __LINE__, __func__))
