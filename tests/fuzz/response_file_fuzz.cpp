// Response-file expansion over arbitrary files: the input is split at its
// first two NUL bytes into the files "a", "b" and "c" of a directory of its
// own, and "@a" is expanded (the files may name each other, or themselves).
// Nothing may crash or hang; the expansion's bounds end it with an error,
// which ends the input; otherwise the vector must be well formed. The input
// runs in that directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz_ending.h"
#include "fuzz_scratch.h"
#include "support/argv.h"

using namespace orv;

namespace {

constexpr size_t INPUT_LIMIT = 8192;
const char *const file_names[] = {"a", "b", "c"};

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-rsp-", {"a", "b", "c"});
    return directory;
}

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Writes the three files in the current directory.
void write_files(const uint8_t *data, size_t size)
{
    std::vector<std::string_view> parts = orv::test::fuzz_split_at_nul(
        std::string_view(reinterpret_cast<const char *>(data), size), std::size(file_names));
    for (size_t i = 0; i < std::size(file_names); i++)
        scratch().write(file_names[i], i < parts.size() ? parts[i] : std::string_view());
}

// Expands "@a"; an ending of the expansion leaves this frame, which holds no
// memory of its own.
void expand()
{
    fuzz_expect_exits();
    char program[] = "orv++";
    char first[] = "@a";
    char last[] = "last";
    char *original[] = {program, first, last, nullptr};
    int argc = 3;
    char **argv = original;
    argv_expand_at_files(&argc, &argv);
    check(argc >= 1 && argv[argc] == nullptr && argv_length(argv) == static_cast<size_t>(argc));
    check(std::strcmp(argv[0], "orv++") == 0 && std::strcmp(argv[argc - 1], "last") == 0);
    check(original[1] == first);
    if (argv != original)
        argv_release(argv);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    scratch();
    // Its inputs run in the scratch directory.
    orv::test::fuzz_anchor_artifacts(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INPUT_LIMIT)
        return 0;
    scratch().enter();
    write_files(data, size);
    fuzz_run_input(expand, [] {});
    scratch().leave();
    return 0;
}
