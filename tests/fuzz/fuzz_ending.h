// Lets a fuzz target's input end where the program ends, in libFuzzer's
// process: an exit through exit_with_cleanup (a bound of response-file
// expansion) and, with fuzz_driver_ending.h, a fatal error return to
// fuzz_run_input, which ran the input, as a normal end. Any other exit, and
// a failed internal check, stays a finding.
// The blocks that an ended input still holds are those of the frames it left
// (its program's exit would leave them too) and of the state the next
// input's reset puts back: they are kept out of leak detection, so that a
// leak of an input that runs to its end is still a finding.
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
// own threads allocate at any time). The set's own blocks are not counted.
struct fuzz_input_blocks {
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

// Where fuzz_end_input returns to while an input runs.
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
    fuzz_blocks.tracking = false;
    for (const volatile void *block : fuzz_blocks.live)
        __lsan_ignore_object(const_cast<const void *>(block));
    fuzz_blocks.live.clear();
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

// Runs BODY as one input's run, which an ending of its program ends.
template <typename Body>
void fuzz_run_input(Body body)
{
    static bool hooked = false;
    if (!hooked) {
        fuzz_blocks.thread = pthread_self();
        __sanitizer_install_malloc_and_free_hooks(fuzz_on_malloc, fuzz_on_free);
        hooked = true;
    }
    if (sigsetjmp(fuzz_input_end, 0) == 0) {
        fuzz_input_running = true;
        fuzz_blocks.tracking = true;
        body();
    }
    fuzz_input_running = false;
    fuzz_blocks.tracking = false;
    fuzz_blocks.live.clear();
}

}  // namespace orv
