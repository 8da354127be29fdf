// AddressSanitizer's defaults for every fuzz target (ASAN_OPTIONS still
// overrides them). A freed block waits in a quarantine of 16 MB instead of
// 256: an input that makes a reader allocates its tables afresh, and with the
// large quarantine every such allocation touches pages the process has not
// touched yet, which costs more than the input's own work (40 inputs a
// second instead of 1,000 for the preprocessor's target).
#include <sanitizer/asan_interface.h>

// Read before anything is set up, coverage counters included.
extern "C" __attribute__((no_sanitize("coverage"), used)) const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}
