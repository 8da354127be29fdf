// The reader's diagnostic hook of the preprocessing targets: the other
// diagnostics are dropped, and an internal error is a fault of the reader
// (the input is a finding) unless it comes after a fatal error that the
// compiler proper would have stopped at.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "pxp/pxp.h"

namespace orv::test {

// Whether the current input has had a fatal error; cleared for each input.
inline bool fuzz_fatal_seen;

inline bool fuzz_on_reader_diagnostic(cpp_session *, int level, int, annotated_location *,
                                      const char *message, va_list *)
{
    if (level == CPP_DL_ICE && !fuzz_fatal_seen) {
        std::fprintf(stderr, "internal error: %s\n", message);
        std::abort();
    }
    if (level == CPP_DL_FATAL)
        fuzz_fatal_seen = true;
    return true;
}

}  // namespace orv::test
