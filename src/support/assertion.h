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

// The check of CONDITION, named by the function it is in; ORV_ASSERT_IN names
// FUNCTION instead, where the report must carry a name of its own (a check
// that stands for another routine, or one made in a lambda). A check that
// can never pass is written with the condition false.
#define ORV_ASSERT(condition) ORV_ASSERT_IN(condition, __func__)
#define ORV_ASSERT_IN(condition, function)                                                         \
    ((condition) ? static_cast<void>(0)                                                            \
                 : ::orv::report_failed_assertion(__FILE__, __LINE__, function))
