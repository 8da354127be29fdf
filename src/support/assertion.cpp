/*
 * Reports a failed internal check. The report goes to the installed reporter if there is one;
 * otherwise an internal-error message is written to standard error and the run ends with status 4.
 */
#include "support/assertion.h"

#include <cstdio>
#include <cstdlib>

#include "support/xalloc.h"

namespace orv {

void (*assertion_failure_reporter)(const char *, int, const char *) = nullptr;

void report_failed_assertion(const char *file, int line, const char *function)
{
    if (assertion_failure_reporter != nullptr) {
        assertion_failure_reporter(file, line, function);
        // The reporter must not return. If it does, the run aborts.
        std::abort();
    }
    // The ": " separator is printed only when a program name is set.
    std::fprintf(stderr, "%s%sinternal compiler error: in %s, at %s:%d\n", allocation_program_name,
                 *allocation_program_name ? ": " : "", function, file, line);
    std::fputs("Please submit a full bug report,\nwith preprocessed source if appropriate.\n",
               stderr);
    exit_with_cleanup(4);
}

}  // namespace orv
