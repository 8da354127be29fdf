// Lets a fuzz target's input end where the program ends, in libFuzzer's
// process: an exit through exit_with_cleanup (a bound of response-file
// expansion) and, with fuzz_driver_ending.h, a fatal error return to
// fuzz_run_input, which ran the input, as a normal end. Any other exit, and
// a failed internal check, stays a finding.
// Every input, ended or not, frees all it allocated before libFuzzer's
// callback returns: the target's release frees the run's state, and the code
// under test holds nothing on the frames an ending leaves. libFuzzer counts
// the allocations and frees of each input and checks for leaks only where
// they differ; were ended inputs to leave blocks, it would stop checking
// after a thousand of them. A block that an ended input's frames held is
// then a leak that LeakSanitizer reports with the input.
#pragma once

#include <setjmp.h>

#include <cstdio>
#include <cstdlib>

#include "diagnostics/diagnostic.h"
#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// An output that hands every call on to the engine's own (INNER, which it
// owns), and ends the input at a finish as the deriving harness decides.
class fuzz_forwarding_output : public diagnostic_output {
public:
    explicit fuzz_forwarding_output(diagnostic_output *inner) : inner(inner) {}
    ~fuzz_forwarding_output() override { delete inner; }
    void begin_group(diagnostic_engine *engine) override { inner->begin_group(engine); }
    void emit(diagnostic_engine *engine, const diagnostic &shown) override
    {
        inner->emit(engine, shown);
    }
    void after_emit(diagnostic_engine *engine, const diagnostic &shown) override
    {
        inner->after_emit(engine, shown);
    }
    void end_group(diagnostic_engine *engine) override { inner->end_group(engine); }
    void write_plain(diagnostic_engine *engine, plain_text_fn put, void *data) override
    {
        inner->write_plain(engine, put, data);
    }
    diagnostic_output *wrapped() const override { return inner; }

protected:
    diagnostic_output *inner;
    bool ended = false;
};

// Where fuzz_end_input returns to, and whether an input is running.
inline sigjmp_buf fuzz_input_end;
inline bool fuzz_input_running;

// Ends the running input as its program would end its run.
[[noreturn]] inline void fuzz_end_input()
{
    if (!fuzz_input_running) {
        std::fprintf(stderr, "the program ended outside an input's run\n");
        std::abort();
    }
    fuzz_input_running = false;
    siglongjmp(fuzz_input_end, 1);
}

// A failed internal check is a finding also where no diagnostic engine is
// there to report it: it would otherwise leave through exit_with_cleanup
// and look like an input's normal end.
[[noreturn]] inline void fuzz_failed_assertion(const char *file, int line, const char *function)
{
    std::fprintf(stderr, "internal error in %s, at %s:%d\n", function, file, line);
    std::abort();
}

// Makes exit_with_cleanup end the input; call it before running the input.
inline void fuzz_expect_exits()
{
    exit_cleanup_hook = fuzz_end_input;
    if (assertion_failure_reporter == nullptr)
        assertion_failure_reporter = fuzz_failed_assertion;
}

// Runs BODY as one input's run, which an ending of its program ends, then
// RELEASE, which frees what the run left in the state that outlives it.
template <typename Body, typename Release>
void fuzz_run_input(Body body, Release release)
{
    if (sigsetjmp(fuzz_input_end, 0) == 0) {
        fuzz_input_running = true;
        body();
    }
    fuzz_input_running = false;
    release();
}

}  // namespace orv
