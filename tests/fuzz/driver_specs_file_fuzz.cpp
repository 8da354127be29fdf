// An arbitrary specs file through the specs-file reader, directives
// included: nothing may crash or hang; a malformed file ends in its fatal
// error, which ends the input. No input leaves a descriptor open, also one
// that ends in a fatal error with a file opened (an %include of a
// directory).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "driver/compilers_table.h"
#include "driver/run_state.h"
#include "driver/specs_file.h"
#include "fuzz_driver_ending.h"
#include "fuzz_scratch.h"
#include "open_descriptors.h"

using namespace orv;

namespace {

constexpr size_t FILE_LIMIT = 4096;

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-specs-", {"fuzz.specs"});
    return directory;
}

std::string specs_path;
run_state run;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    specs_path = scratch().path("fuzz.specs");
    program_name = "orv++";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > FILE_LIMIT)
        return 0;
    scratch().write("fuzz.specs", std::string_view(reinterpret_cast<const char *>(data), size));
    const int descriptors = orv::test::open_descriptors();

    fuzz_run_input(
        [] {
            diagnostic_engine_init(global_diagnostic_engine, 0);
            copy_builtin_compilers(run.specs);
            fuzz_expect_exits();
            fuzz_catch_fatal_errors();
            load_specs_file(run, specs_path.c_str(), false, true);
        },
        // The run state, also where a fatal error cut the run short, as
        // the other objects of the run are released.
        [] {
            fuzz_reset_run_state();
            run.release();
        });
    if (int now = orv::test::open_descriptors_settled(descriptors); now != descriptors) {
        std::fprintf(stderr, "the input left %d descriptors open\n", now - descriptors);
        std::abort();
    }
    return 0;
}
