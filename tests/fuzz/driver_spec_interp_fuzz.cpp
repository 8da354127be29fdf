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

#include "driver/temp_files.h"
#include "fuzz_driver_ending.h"
#include "temp_dir.h"

using namespace orv;

namespace {

constexpr size_t SPEC_LIMIT = 4096;

std::string directory;
std::string specs_path;
std::string specs_option;
std::string input_path;

void write_file(const std::string &path, const std::string &prefix, const uint8_t *data,
                size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    std::fwrite(prefix.data(), 1, prefix.size(), file);
    std::fwrite(data, 1, size, file);
    std::fclose(file);
}

void remove_files()
{
    unlink(specs_path.c_str());
    unlink(input_path.c_str());
    rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string pattern = orv::test::temp_template("orv-fuzz-interp-");
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    directory = pattern;
    specs_path = directory + "/fuzz.specs";
    specs_option = "-specs=" + specs_path;
    input_path = directory + "/hello.cpp";
    write_file(input_path, "int x;\n", nullptr, 0);
    std::atexit(remove_files);
    // The installation: an empty directory (the built-in specs serve).
    setenv("MOXDIR", directory.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > SPEC_LIMIT)
        return 0;
    write_file(specs_path, "*ckern_options:\n+ ", data, size);
    char program[] = "orv++";
    char echo[] = "-###";
    char compile[] = "-c";
    char *argv[] = {program, echo, specs_option.data(), compile, input_path.data(), nullptr};
    fuzz_run_input([&] {
        fuzz_reset_run_state();
        fuzz_expect_exits();
        fuzz_run_driver(5, argv);
    });
    remove_temporary_files();
    return 0;
}
