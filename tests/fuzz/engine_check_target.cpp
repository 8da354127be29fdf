// A target that misbehaves on purpose, for checking the engine: the input's
// first byte chooses how it ends ('e' exits with status 4, as an internal
// error does; 'h' hangs; 'm' holds ever more memory; 'l' holds 10 MB and
// returns; 'f' ends the input where the program would end; anything else
// returns; 'a', run apart, fails an internal check of the support library
// where no diagnostic engine reports it). Built twice: with its
// inputs run apart, and (ENGINE_CHECK_IN_PROCESS) in the engine's process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_engine.h"

#ifndef ENGINE_CHECK_IN_PROCESS
#include "fuzz_ending.h"
#include "support/assertion.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<void *> held;
    switch (size != 0 ? data[0] : 0) {
    case 'e':
        std::exit(4);
    case 'h':
        for (volatile bool forever = true; forever;) {
        }
        break;
    case 'm':
        for (;;) {
            void *block = std::malloc(1 << 20);
            std::memset(block, 1, 1 << 20);
            held.push_back(block);
        }
    case 'l': {
        void *block = std::malloc(10 << 20);
        std::memset(block, 1, 10 << 20);
        held.push_back(block);
        break;
    }
    case 'f':
        orv_fuzz_end_input();
#ifndef ENGINE_CHECK_IN_PROCESS
    case 'a':
        orv::fuzz_expect_exits();
        ORV_ASSERT(size == 0);
#endif
    }
    return 0;
}
