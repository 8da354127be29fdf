// The driver under the environment the input gives it, with "/dev/env/"
// names among its arguments: the input, split at NUL bytes, gives in turn
// the values of MOXDIR, ORV_EXEC_PREFIX, COMPILER_PATH, LIBRARY_PATH, PATH
// and TMPDIR (a part the input does not reach leaves its variable unset,
// but for MOXDIR, which is then empty: without it the driver stops before
// it reads anything else; TMPDIR names a directory below the target's own,
// and an input whose TMPDIR part holds ".." is skipped; where the driver
// then falls back on TMP or TEMP, they name the target's scratch directory
// too), then up to four arguments, each a -B,
// -L or -I option or --sysroot= (anything else is given as the directory of
// a -B). The driver runs "-### ARGUMENTS -c hello.cpp" (commands are echoed,
// not run). Nothing may crash or hang; a fatal error ends the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz_driver_ending.h"
#include "fuzz_scratch.h"

using namespace orv;

namespace {

constexpr size_t INPUT_LIMIT = 4096;
constexpr size_t ARGUMENT_LIMIT = 4;
const char *const variables[] = {"MOXDIR", "ORV_EXEC_PREFIX", "COMPILER_PATH", "LIBRARY_PATH",
                                 "PATH",   "TMPDIR"};
constexpr size_t VARIABLE_COUNT = sizeof variables / sizeof variables[0];

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-env-", {"hello.cpp"});
    return directory;
}

std::string input_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    input_path = scratch().write("hello.cpp", "int x;\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INPUT_LIMIT)
        return 0;
    std::vector<std::string> parts;
    for (std::string_view part :
         orv::test::fuzz_split_at_nul(std::string_view(reinterpret_cast<const char *>(data), size),
                                      VARIABLE_COUNT + ARGUMENT_LIMIT))
        parts.emplace_back(part);
    if (parts.size() > 5 && parts[5].find("..") != std::string::npos)
        return 0;

    // The driver's environment, set from the input; the input's release puts
    // back the one every input starts from (fuzz_driver_environment.h).
    orv::test::fuzz_hold_environment();
    for (size_t i = 0; i < VARIABLE_COUNT; i++) {
        if (i == 0 && parts.empty())
            setenv(variables[i], "", 1);
        else if (i >= parts.size())
            unsetenv(variables[i]);
        else
            setenv(variables[i],
                   i == 5 ? scratch().path(parts[i].c_str()).c_str() : parts[i].c_str(), 1);
    }
    std::vector<std::string> words = {"orv++", "-###"};
    for (size_t i = VARIABLE_COUNT; i < parts.size(); i++) {
        std::string_view part = parts[i];
        bool option = part.starts_with("-B") || part.starts_with("-L") || part.starts_with("-I") ||
                      part.starts_with("--sysroot=");
        words.push_back(option ? parts[i] : "-B" + parts[i]);
    }
    words.push_back("-c");
    words.push_back(input_path);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    fuzz_run_driver_input(int(words.size()), argv.data());
    return 0;
}
