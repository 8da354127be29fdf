// A driver target for one check (driver_overflow_check.sh), built like the
// driver's fuzz targets: every input runs "orv++ -### hello.cpp" as they run
// the driver, and right after the driver's start-up checks that no signal's
// handling and no alternate signal stack differs from what libFuzzer and the
// sanitizers set before the input, then recurses without end, so that the
// stack overflow meets their handlers as a finding in the driver would.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_driver_ending.h"
#include "fuzz_scratch.h"

using namespace orv;

namespace {

constexpr int kLastSignal = 64;
struct sigaction engine_actions[kLastSignal + 1];
stack_t engine_stack;
volatile int recursion_ends = 0;

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-overflow-", {"hello.cpp"});
    return directory;
}

// The same handler, flags and mask (of the signals there are).
bool same_action(const struct sigaction &a, const struct sigaction &b)
{
    if (a.sa_handler != b.sa_handler || a.sa_flags != b.sa_flags)
        return false;
    for (int sig = 1; sig <= kLastSignal; sig++)
        if (sigismember(&a.sa_mask, sig) != sigismember(&b.sa_mask, sig))
            return false;
    return true;
}

// Never ends but by the overflow; each frame keeps a block of its own.
__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[depth % sizeof frame] = char(depth);
    if (recursion_ends != 0)
        return 0;
    return recurse(depth + 1) + frame[depth % sizeof frame];
}

void after_start_up()
{
    for (int sig = 1; sig <= kLastSignal; sig++) {
        struct sigaction now = {};
        if (sigaction(sig, nullptr, &now) == 0 && !same_action(now, engine_actions[sig])) {
            std::fprintf(stderr, "driver_overflow_probe: the driver changed signal %d\n", sig);
            std::abort();
        }
    }
    stack_t stack;
    if (sigaltstack(nullptr, &stack) != 0 || stack.ss_sp != engine_stack.ss_sp ||
        stack.ss_size != engine_stack.ss_size || stack.ss_flags != engine_stack.ss_flags) {
        std::fprintf(stderr, "driver_overflow_probe: the driver changed the signal stack\n");
        std::abort();
    }
    std::fprintf(stderr, "driver_overflow_probe: every handler kept; overflowing\n");
    recurse(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    orv::test::fuzz_start_driver_target(scratch(), argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t)
{
    for (int sig = 1; sig <= kLastSignal; sig++)
        sigaction(sig, nullptr, &engine_actions[sig]);
    sigaltstack(nullptr, &engine_stack);
    fuzz_after_start_up = after_start_up;
    std::vector<std::string> words = {"orv++", "-###", "hello.cpp"};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    scratch().enter();
    fuzz_run_driver_input(int(words.size()), argv.data());
    scratch().leave();
    return 0;
}
