// An arbitrary specs file through the specs-file reader, directives
// included: nothing may crash or hang; a malformed file ends in its fatal
// error, which ends the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "driver/compilers_table.h"
#include "driver/specs_file.h"
#include "fuzz_driver_ending.h"
#include "temp_dir.h"

using namespace orv;

namespace {

constexpr size_t FILE_LIMIT = 4096;

std::string directory;
std::string specs_path;

void remove_files()
{
    unlink(specs_path.c_str());
    rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string pattern = orv::test::temp_template("orv-fuzz-specs-");
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    directory = pattern;
    specs_path = directory + "/fuzz.specs";
    std::atexit(remove_files);
    program_name = "orv++";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > FILE_LIMIT)
        return 0;
    std::FILE *file = std::fopen(specs_path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    fuzz_run_input([] {
        fuzz_reset_run_state();
        diagnostic_engine_init(global_diagnostic_engine, 0);
        copy_builtin_compilers();
        fuzz_expect_exits();
        fuzz_catch_fatal_errors();
        load_specs_file(specs_path.c_str(), false, true);
    });
    return 0;
}
