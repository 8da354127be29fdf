// The spec interpreter over arbitrary spec text: a -specs= file adds the
// input to the `ckern_options` spec, which the compile command of a C++ input
// uses, and the driver runs under -### (commands are echoed, not run).
// Nothing may crash or hang; a fatal error ends the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz_driver_ending.h"
#include "fuzz_scratch.h"

using namespace orv;

namespace {

constexpr size_t SPEC_LIMIT = 4096;

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-interp-", {"fuzz.specs", "hello.cpp"});
    return directory;
}

std::string specs_option;
std::string input_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    specs_option = "-specs=" + scratch().path("fuzz.specs");
    input_path = scratch().write("hello.cpp", "int x;\n");
    // The installation: an empty directory (the built-in specs serve).
    setenv("MOXDIR", scratch().directory().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > SPEC_LIMIT)
        return 0;
    scratch().write("fuzz.specs", "*ckern_options:\n+ ",
                    std::string_view(reinterpret_cast<const char *>(data), size));
    char program[] = "orv++";
    char echo[] = "-###";
    char compile[] = "-c";
    char *argv[] = {program, echo, specs_option.data(), compile, input_path.data(), nullptr};
    fuzz_run_driver_input(5, argv);
    return 0;
}
