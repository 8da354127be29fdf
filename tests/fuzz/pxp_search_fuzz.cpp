// The reader's include search over arbitrary files and search chains, as
// the compilers proper give them from -iquote, -I, -isystem and -idirafter:
// quote and bracket lookups, #include_next, __has_include, the header-name
// maps of the directories ("header.orv") and the dependency rule, which
// leaves out system headers under -MM. Nothing may crash, hang or leak, and
// no internal error may be reported before a fatal one; the diagnostics are
// dropped.
//
// Every directory's header-name map is read, as the compilers proper read
// them under the -remap that the driver always gives them.
//
// Input: three bytes of settings, then parts split at NUL bytes: the main
// file "main.c", then up to 8 more files, each its path (below the run's
// directory: up to 3 names of letters, digits, '.', '_' and '-', none "."
// or "..") and a new-line before its text.
//  byte 0: where each of the directories "a", "b", "c" and "d" (2 bits each,
//          from the low bits) goes: the quote chain (-iquote), the bracket
//          chain (-I), the system directories (-isystem) or after them
//          (-idirafter);
//  byte 1: which of them are given at all (low 4 bits), C++ instead of C
//          (bit 4), the rule of -MM instead of -M (bit 5), no search of the
//          including file's directory for quoted names (bit 6, -I-), the
//          order of each chain reversed (high bit);
//  byte 2: the include listing of -H (bit 0), which ends with the headers
//          that want a guard; the other bits are not used.
// The input runs in a directory of the target's own, where the directories
// are made for it and everything is removed after it.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz_reader_diagnostics.h"
#include "fuzz_reader_limits.h"
#include "fuzz_scratch.h"
#include "locations/line_map.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"

using namespace orv;

namespace {

constexpr size_t INPUT_LIMIT = 4096;
constexpr size_t FILE_LIMIT = 8;
constexpr size_t DIRECTORY_COUNT = 4;
const char *const directory_names[DIRECTORY_COUNT] = {"a", "b", "c", "d"};
enum chain_kind { QUOTE, BRACKET, SYSTEM, AFTER };

const orv::test::fuzz_scratch &scratch()
{
    static const orv::test::fuzz_scratch directory("orv-fuzz-search-", {});
    return directory;
}

// Whether PATH is a path this target makes files at.
bool acceptable_path(std::string_view path)
{
    int names = 0;
    while (true) {
        size_t end = path.find('/');
        std::string_view name = path.substr(0, end);
        if (name.empty() || name == "." || name == ".." || ++names > 3)
            return false;
        for (char c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-')
                return false;
        if (end == std::string_view::npos)
            return true;
        path.remove_prefix(end + 1);
    }
}

// Writes TEXT as the file PATH of the working directory, its directories
// made where they can be; false when it cannot be written.
bool write_file(const std::string &path, std::string_view text)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fwrite(text.data(), 1, text.size(), file);
    return std::fclose(file) == 0;
}

// Removes everything in the working directory.
void remove_made_files()
{
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(".", error))
        std::filesystem::remove_all(entry.path(), error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Its inputs run in the scratch directory.
    orv::test::fuzz_anchor_artifacts(argc, argv);
    scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > INPUT_LIMIT)
        return 0;
    const uint8_t places = data[0], settings_byte = data[1], listing = data[2];
    std::vector<std::string_view> parts = orv::test::fuzz_split_at_nul(
        std::string_view(reinterpret_cast<const char *>(data) + 3, size - 3), FILE_LIMIT + 1);
    std::string_view main_text = parts.empty() ? std::string_view() : parts[0];

    scratch().enter();
    bool made = write_file("main.c", main_text);
    for (const char *name : directory_names)
        made = made && std::filesystem::create_directory(name);
    if (!made)
        std::abort();
    // A file whose path an earlier file's took (a file where a directory
    // would be) is not made.
    for (size_t i = 1; i < parts.size(); i++) {
        size_t end = parts[i].find('\n');
        std::string_view path = parts[i].substr(0, end);
        if (end != std::string_view::npos && acceptable_path(path) && path != "main.c")
            write_file(std::string(path), parts[i].substr(end + 1));
    }

    // The chains as the compilers proper lay them out: the quote chain runs
    // on into the bracket chain, which holds the -I directories, then the
    // system ones, then those of -idirafter.
    search_dir directories[DIRECTORY_COUNT] = {};
    std::vector<search_dir *> chains[4];
    for (size_t i = 0; i < DIRECTORY_COUNT; i++) {
        size_t at = (settings_byte & 0x80) != 0 ? DIRECTORY_COUNT - 1 - i : i;
        if ((settings_byte & (1u << at)) == 0)
            continue;
        auto kind = static_cast<chain_kind>((places >> (2 * at)) & 3);
        directories[at].name = directory_names[at];
        directories[at].system_level = kind == SYSTEM || kind == AFTER ? 1 : 0;
        directories[at].user_supplied = true;
        chains[kind].push_back(&directories[at]);
    }
    std::vector<search_dir *> order;
    for (const std::vector<search_dir *> &chain : chains)
        order.insert(order.end(), chain.begin(), chain.end());
    for (size_t i = 0; i + 1 < order.size(); i++)
        order[i]->next = order[i + 1];
    search_dir *quote = order.empty() ? nullptr : order[0];
    search_dir *bracket =
        chains[QUOTE].size() < order.size() ? order[chains[QUOTE].size()] : nullptr;
    bool ignores_source_dir = (settings_byte & 0x40) != 0;

    // The dependency rule goes to the null device, never to a file made in
    // its place.
    std::FILE *sink = std::fopen("/dev/null", "r+");
    if (sink == nullptr)
        std::abort();
    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    cpp_session *reader = cpp_new_session(
        (settings_byte & 0x10) != 0 ? CPP_LANG_GNUCXX17 : CPP_LANG_GNUC17, nullptr, &table);
    orv::test::fuzz_fatal_seen = false;
    cpp_session_hooks(reader)->diagnostic = orv::test::fuzz_on_reader_diagnostic;
    cpp_settings *settings = cpp_session_settings(reader);
    settings->deps_style = (settings_byte & 0x20) != 0 ? 1 : 2;
    settings->deps_need_output = true;
    settings->remap_names = true;
    settings->show_includes = (listing & 0x01) != 0;
    orv::fuzz_limit_reader(settings, data + 3, size - 3);
    orv::fuzz_bound_includes(reader);
    cpp_apply_settings(reader);
    cpp_setup_charsets(reader);
    cpp_set_search_chains(reader, quote, bracket, ignores_source_dir);
    if (cpp_open_main_file(reader, "main.c") != nullptr) {
        define_predefined_macros(reader, true);
        while (cpp_next_token(reader)->kind != TOKEN_EOF && !orv::test::fuzz_fatal_seen) {
        }
    }
    cpp_finish_session(reader, sink);
    // Installing the chains again forgets the header-name maps that the
    // reader read into their directories, which the client owns.
    cpp_set_search_chains(reader, quote, bracket, ignores_source_dir);
    cpp_free_session(reader);
    linemap_free_table(&table);
    std::fclose(sink);

    remove_made_files();
    scratch().leave();
    return 0;
}
