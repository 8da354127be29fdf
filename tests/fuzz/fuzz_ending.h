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
// then a leak that LeakSanitizer reports with the input (but see
// fuzz_excuse_left_blocks).
#pragma once

#include <pthread.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <setjmp.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_set>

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

// The blocks that the running input allocated and has not freed, kept by
// the allocator's hooks for the thread that runs the inputs (libFuzzer's
// own threads allocate at any time), only in a target whose code under test
// keeps blocks on the frames that an ending leaves (fuzz_excuse_left_blocks).
// The set's own blocks are not counted.
struct fuzz_input_blocks {
    bool excuse = false;
    pthread_t thread;
    bool tracking = false;
    bool in_hook = false;
    std::unordered_set<const volatile void *> live;
};

inline fuzz_input_blocks fuzz_blocks;

inline void fuzz_on_malloc(const volatile void *block, size_t)
{
    fuzz_input_blocks &b = fuzz_blocks;
    if (!b.tracking || b.in_hook || !pthread_equal(pthread_self(), b.thread))
        return;
    b.in_hook = true;
    b.live.insert(block);
    b.in_hook = false;
}

inline void fuzz_on_free(const volatile void *block)
{
    fuzz_input_blocks &b = fuzz_blocks;
    if (!b.tracking || b.in_hook || block == nullptr || !pthread_equal(pthread_self(), b.thread))
        return;
    b.in_hook = true;
    b.live.erase(block);
    b.in_hook = false;
}

// For a target whose code under test still keeps blocks on its frames when
// an ending leaves them: the blocks that an ended input allocated and that
// its release did not free are kept out of leak detection, as its program's
// exit would leave them. They are not freed: among them may be state that
// the C library makes once, on first use (message catalogues). An ended
// input then allocates more than it frees, and libFuzzer stops its
// per-input leak checks after a thousand such inputs: such a target runs
// with -fork=1, so that each new worker checks again. Call it once, at the
// target's start.
inline void fuzz_excuse_left_blocks()
{
    fuzz_blocks.excuse = true;
    fuzz_blocks.thread = pthread_self();
    __sanitizer_install_malloc_and_free_hooks(fuzz_on_malloc, fuzz_on_free);
}

// Where fuzz_end_input returns to while an input runs, and whether the
// running input has ended that way.
inline sigjmp_buf fuzz_input_end;
inline bool fuzz_input_running;
inline bool fuzz_input_ended;

// Ends the running input as its program would end its run.
[[noreturn]] inline void fuzz_end_input()
{
    if (!fuzz_input_running) {
        std::fprintf(stderr, "the program ended outside an input's run\n");
        std::abort();
    }
    fuzz_input_running = false;
    fuzz_input_ended = true;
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
    fuzz_input_ended = false;
    fuzz_blocks.live.clear();
    if (sigsetjmp(fuzz_input_end, 0) == 0) {
        fuzz_input_running = true;
        fuzz_blocks.tracking = fuzz_blocks.excuse;
        body();
    }
    fuzz_input_running = false;
    release();
    fuzz_blocks.tracking = false;
    if (fuzz_input_ended)
        for (const volatile void *block : fuzz_blocks.live)
            __lsan_ignore_object(const_cast<const void *>(block));
    fuzz_blocks.live.clear();
}

}  // namespace orv
