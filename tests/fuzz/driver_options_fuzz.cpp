// The driver's option handling over arbitrary arguments: the input, split at
// NUL bytes, gives up to 32 arguments of "orv++ -### ARGUMENTS hello.cpp"
// (commands are echoed, not run), which the driver runs as its program does
// (compiler_driver::run: response files, the driver's, the common and the
// target's option handlers, the checks after them and the specs they feed,
// the variables exported to the commands, --completion= and the other
// requests that end the run). An empty part ends the arguments: the rest of
// the input is then the file "args" that "@args" names. The run is in a
// directory of the target's own, where "hello.cpp" and "args" are; an
// argument may name any file, and the driver's removals, renames and
// writes are confined to the process's scratch directory
// (fuzz_driver_files.h). Nothing may crash, hang or leak; a fatal error ends
// the input. Files that the options make (a -time= report opens its file at
// once) are removed after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "fuzz_driver_ending.h"
#include "fuzz_scratch.h"

using namespace orv;

namespace {

constexpr size_t INPUT_LIMIT = 2048;
constexpr size_t ARGUMENT_LIMIT = 32;

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-options-", {"hello.cpp", "args"});
    return directory;
}

// Removes every file of the current directory but the input file: the
// response file and what the run made.
void remove_made_files()
{
    DIR *directory = opendir(".");
    if (directory == nullptr)
        std::abort();
    while (const dirent *entry = readdir(directory))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            std::strcmp(entry->d_name, "hello.cpp") != 0)
            unlink(entry->d_name);
    closedir(directory);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Its inputs run in the scratch directory.
    orv::test::fuzz_start_driver_target(scratch(), argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INPUT_LIMIT)
        return 0;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string_view response;
    if (size_t empty = text.starts_with('\0') ? 0 : text.find(std::string_view("\0\0", 2));
        empty != std::string_view::npos) {
        size_t start = empty == 0 ? 1 : empty + 2;
        response = text.substr(start);
        text = text.substr(0, empty);
    }
    std::vector<std::string> words = {"orv++", "-###"};
    for (std::string_view part : orv::test::fuzz_split_at_nul(text, ARGUMENT_LIMIT))
        words.emplace_back(part);
    words.push_back("hello.cpp");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    scratch().write("args", response);
    scratch().enter();
    fuzz_run_driver_input(int(words.size()), argv.data());
    remove_made_files();
    scratch().leave();
    return 0;
}
