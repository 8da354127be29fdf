// Response-file expansion over arbitrary files: the input is split at its
// first two NUL bytes into the files "a", "b" and "c" of a directory of its
// own, and "@a" is expanded (the files may name each other, or themselves).
// Nothing may crash or hang; the expansion's bounds end it with an error,
// which ends the input; otherwise the vector must be well formed. The input
// runs in that directory; libFuzzer's own files are named from the
// directory it was started in, which is current between inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz_ending.h"
#include "support/argv.h"
#include "temp_dir.h"

using namespace orv;

namespace {

constexpr size_t INPUT_LIMIT = 8192;
const char *const file_names[] = {"a", "b", "c"};

std::string directory;
std::string start_directory;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void remove_files()
{
    for (const char *name : file_names)
        unlink((directory + "/" + name).c_str());
    rmdir(directory.c_str());
}

// Writes the three files in the current directory and expands "@a".
void expand(const uint8_t *data, size_t size)
{
    fuzz_expect_exits();
    const char *text = reinterpret_cast<const char *>(data);
    const char *end = text + size;
    for (const char *name : file_names) {
        const char *stop = static_cast<const char *>(std::memchr(text, '\0', end - text));
        if (stop == nullptr)
            stop = end;
        std::FILE *file = std::fopen(name, "wb");
        if (file == nullptr)
            std::abort();
        std::fwrite(text, 1, stop - text, file);
        std::fclose(file);
        text = stop < end ? stop + 1 : end;
    }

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

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::string pattern = orv::test::temp_template("orv-fuzz-rsp-");
    char *current = getcwd(nullptr, 0);
    if (mkdtemp(pattern.data()) == nullptr || current == nullptr)
        std::abort();
    directory = pattern;
    start_directory = current;
    std::free(current);
    std::atexit(remove_files);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INPUT_LIMIT)
        return 0;
    if (chdir(directory.c_str()) != 0)
        std::abort();
    fuzz_run_input([&] { expand(data, size); });
    if (chdir(start_directory.c_str()) != 0)
        std::abort();
    return 0;
}
