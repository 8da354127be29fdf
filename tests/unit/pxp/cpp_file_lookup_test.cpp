/*
 * Tests header lookup and entry on a real tree of directories: the quote, bracket and system
 * search chains, how names of linked files resolve, once-only files and guard macros, files
 * recorded as missing, dependency output, header-name maps, precompiled headers, opening the main
 * file, and releasing the file cache. The fixture links quote -> bracket -> system, enters main.c
 * as the main file, and gives each include directive a fresh line in the line table. realpath and
 * readlink are replaced for the whole program by versions that count calls before passing them to
 * the C library, so a test can measure how many times names are resolved.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_deps.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_files.h"
#include "pxp/cpp_header_map.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "reader_fixture.h"
#include "scratch_dir.h"
#include "support/slot_table.h"

using namespace orv;

// Every resolution of a name in this program is counted, then made: the
// platform reads the name of a descriptor opened on it (or, failing that,
// calls realpath), so that a test sees how often a look-up resolves a name.
static int realpath_calls = 0;

// Counts the call, then forwards it to the C library's realpath.
extern "C" char *realpath(const char *__restrict name, char *__restrict resolved) noexcept
{
    using host_realpath = char *(*)(const char *, char *);
    // RTLD_NEXT finds the next definition after this one, which is the C library's. Because the
    // pointer is static, the lookup happens once.
    static auto host = reinterpret_cast<host_realpath>(dlsym(RTLD_NEXT, "realpath"));
    realpath_calls++;
    return host(name, resolved);
}

extern "C" ssize_t readlink(const char *__restrict name, char *__restrict buffer,
                            size_t size) noexcept
{
    using host_readlink = ssize_t (*)(const char *, char *, size_t);
    static auto host = reinterpret_cast<host_readlink>(dlsym(RTLD_NEXT, "readlink"));
    // Only reads of descriptor links are counted; 14 is the length of "/proc/self/fd/".
    if (strncmp(name, "/proc/self/fd/", 14) == 0)
        realpath_calls++;
    return host(name, buffer, size);
}

namespace {

// A tree of headers, a reader with a line table, and the main file entered.
struct FileLookup : reader_fixture {
    linemap_table table = {};
    orv::test::scratch_dir scratch{"orv-lookup-"};
    std::string root = scratch.path();
    search_dir quote = {}, bracket = {}, system = {};
    std::string quote_name, bracket_name, system_name;
    cached_file *main_file = nullptr;

    FileLookup()
    {
        // The line table must exist before the main file is entered, because entering it adds a
        // file map.
        linemap_table_init(&table, BUILTINS_LOCATION);
        reader->line_table = &table;
        for (const char *sub : {"/quote", "/inc", "/sys", "/sys/sub", "/mapped"})
            mkdir((root + sub).c_str(), 0755);
        write("main.c", "int main;\n");
        write("inc/a.h", "A\n");
        write("sys/b.h", "B\n");
        write("sys/sub/x.h", "X\n");
        quote_name = root + "/quote";
        bracket_name = root + "/inc";
        system_name = root + "/sys";
        // The bracket and system entries are filled in after quote points to them. That is valid
        // because only their addresses are taken here.
        quote = {&bracket, quote_name.c_str(), 0, 0, true, nullptr, nullptr, nullptr, 0, 0};
        bracket = {&system, bracket_name.c_str(), 0, 0, true, nullptr, nullptr, nullptr, 0, 0};
        system = {nullptr, system_name.c_str(), 0, 1, false, nullptr, nullptr, nullptr, 0, 0};
        // false keeps the source file's directory in the quoted search.
        cpp_set_search_chains(reader, &quote, &bracket, false);
        std::string main_path = root + "/main.c";
        // The main file is found by its full name, with no search directory.
        main_file = locate_header_file(reader, main_path.c_str(), &reader->no_search_path, false,
                                       false, false, false, 0);
        reader->main_file = main_file;
        EXPECT_TRUE(enter_found_file(reader, main_file, INCLUDE_MAIN_FILE, 0));
    }
    ~FileLookup() override
    {
        // Every buffer is left before the header maps and the line table are freed.
        while (reader->buffer != nullptr)
            cpp_leave_buffer(reader);
        free_header_map(&quote);
        free_header_map(&bracket);
        free_header_map(&system);
        // The reader itself is freed by the base fixture; nothing there reads
        // the line table any more.
        linemap_free_table(&table);
    }
    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(root + "/" + name) << text;
    }
    std::string current_text() const
    {
        return std::string(reinterpret_cast<const char *>(reader->buffer->start),
                           size_t(reader->buffer->limit - reader->buffer->start));
    }
    cached_file *current_file() const { return reader->buffer->file; }
    // An include directive read on a new line of the current file, as the
    // lexer leaves the line table.
    int line = 1;
    // Each directive gets a new line and column 10, so every include has a location of its own.
    bool include(const char *name, bool angled, int type)
    {
        linemap_begin_line(&table, ++line, 80);
        linemap_column_location(&table, 10);
        return cpp_include_file(reader, name, angled, type, 0);
    }
};

}  // namespace

TEST_F(FileLookup, MainFile)
{
    EXPECT_TRUE(main_file->flags & CACHED_MAIN_FILE);
    EXPECT_EQ(current_text(), "int main;\n");
    // A depth of 1 means only the main file has been entered.
    EXPECT_EQ(table.include_depth, 1);
    EXPECT_EQ(main_file->stack_count, 1u);
}

TEST_F(FileLookup, QuotedAndAngledSearches)
{
    ASSERT_TRUE(include("a.h", false, INCLUDE_PLAIN));
    cached_file *a = current_file();
    // The quoted search does not find a.h in quote/, so it moves on to the bracket directory.
    EXPECT_EQ(std::string(a->path), root + "/inc/a.h");
    // The entry remembers which directory it was found in.
    EXPECT_EQ(a->dir, &bracket);
    EXPECT_EQ(current_text(), "A\n");
    EXPECT_EQ(table.include_depth, 2);
    // From inside a.h, the same header through the bracket chain is the
    // cached file.
    search_dir *start = search_chain_start(reader, "a.h", true, INCLUDE_PLAIN);
    EXPECT_EQ(start, &bracket);
    EXPECT_EQ(locate_header_file(reader, "a.h", start, true, false, false, false, 0), a);
    EXPECT_EQ(locate_header_file(reader, "a.h", &quote, false, false, false, false, 0), a)
        << "the quote head passed on the way is an entry too";
    ASSERT_TRUE(include("b.h", true, INCLUDE_PLAIN));
    // b.h is found only in sys, which is the directory in this chain whose fourth field is set.
    EXPECT_EQ(reader->buffer->system_level, 1) << "found in a system directory";
    EXPECT_TRUE(cpp_file_was_included(reader, "a.h"));
    EXPECT_FALSE(cpp_file_was_included(reader, "zz.h"));
    EXPECT_EQ(reported(), "");
}

TEST_F(FileLookup, LinkedDirectoriesAndHeadersAreNamedByTheirRealPaths)
{
    // The system directory reached through a link with a longer name, and a
    // header there that is itself a link to a file elsewhere.
    mkdir((root + "/elsewhere").c_str(), 0755);
    write("elsewhere/t.h", "T\n");
    ASSERT_EQ(symlink("../elsewhere/t.h", (root + "/sys/linked.h").c_str()), 0);
    std::string longer = root + "/a-longer-name-for-the-system-directory";
    ASSERT_EQ(symlink("sys", longer.c_str()), 0);
    search_dir linked = {
        nullptr, longer.c_str(), uint32_t(longer.size()), 1, false, nullptr, nullptr, nullptr, 0,
        0};
    char real_root[PATH_MAX];
    // The scratch root can itself be reached through a link, so expected paths are built from its
    // real name.
    ASSERT_NE(realpath(root.c_str(), real_root), nullptr);
    std::string real = real_root;
    struct {
        const char *name, *path;
    } const cases[] = {
        {"b.h", "/sys/b.h"},
        {"sub/x.h", "/sys/sub/x.h"},
        {"linked.h", "/elsewhere/t.h"},
        {"sub/../b.h", "/sys/b.h"},
    };
    for (const auto &c : cases) {
        cached_file *file =
            locate_header_file(reader, c.name, &linked, true, false, false, false, 0);
        ASSERT_NE(file, nullptr) << c.name;
        // Each header is named by its real path, whether the link is in the directory, in the
        // header, or in a ".." component.
        EXPECT_EQ(std::string(file->path), real + c.path) << c.name;
    }
    // -fno-canonical-system-headers keeps the name as searched.
    reader->settings.canonical_system_headers = false;
    write("sys/kept.h", "K\n");
    cached_file *kept = locate_header_file(reader, "kept.h", &linked, true, false, false, false, 0);
    ASSERT_NE(kept, nullptr);
    // Without canonical names the path keeps the linked directory name as it was searched.
    EXPECT_EQ(std::string(kept->path), longer + "/kept.h");
    reader->settings.canonical_system_headers = true;

    // The directory is resolved once, not once per header found in it.
    const char *names[] = {"c.h", "d.h", "e.h", "f.h"};
    for (const char *name : names)
        write(std::string("sys/") + name, "H\n");
    // A copy under another linked name, so that none of that directory's resolutions are cached
    // yet.
    search_dir again = linked;
    std::string other = root + "/another-longer-name-for-the-system-directory";
    ASSERT_EQ(symlink("sys", other.c_str()), 0);
    again.name = other.c_str();
    again.name_length = uint32_t(other.size());
    int before = realpath_calls;
    for (const char *name : names) {
        cached_file *file = locate_header_file(reader, name, &again, true, false, false, false, 0);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(std::string(file->path), real + "/sys/" + name);
    }
    // Four headers in one directory, but only one name resolution for that directory.
    EXPECT_EQ(realpath_calls - before, 1);
    free_header_map(&linked);
    free_header_map(&again);
}

TEST_F(FileLookup, IncludeNextStartsAfterTheFoundDirectory)
{
    // The same name in sys, which comes after inc in the chain.
    write("sys/a.h", "second A\n");
    ASSERT_TRUE(include("a.h", true, INCLUDE_PLAIN));
    // include_next from inside inc/a.h continues searching after inc, so it reaches sys/a.h.
    ASSERT_TRUE(include("a.h", true, INCLUDE_NEXT));
    EXPECT_EQ(current_text(), "second A\n");
}

TEST_F(FileLookup, MissingHeaders)
{
    EXPECT_FALSE(include("none.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), "6: none.h: " + std::string(strerror(ENOENT)) + " (ENOENT)\n");
    // cpp_header_exists searches without reporting, whether or not the header is found.
    EXPECT_FALSE(cpp_header_exists(reader, "other.h", true, INCLUDE_PLAIN));
    EXPECT_TRUE(cpp_header_exists(reader, "b.h", true, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), "") << "probing reports nothing";
    linemap_begin_line(&table, ++line, 80);
    // The new line gives the default file a location of its own.
    EXPECT_FALSE(cpp_include_default_file(reader, "implicit.h"));
    EXPECT_EQ(reported(), "") << "a missing default pre-include is quiet";

    reader->settings.deps_style = 1;
    reader->settings.deps_missing_generated = true;
    // With deps_missing_generated set, a missing header is not reported. It is recorded as a
    // dependency under the name as written.
    EXPECT_FALSE(include("generated.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), "");
    dependency_set *deps = reader->deps;
    ASSERT_NE(deps, nullptr);
    EXPECT_STREQ(deps->deps[deps->dep_count - 1], "generated.h");

    // A miss is remembered by path.
    std::string quoted = quote_name + "/none.h";
    // The miss is stored under the full path of the first directory searched, which is the quote
    // directory.
    EXPECT_NE(slot_table_find(reader->nonexistent_files, quoted.c_str()), nullptr);
}

TEST_F(FileLookup, FilesEnteredOnlyOnce)
{
    // Each once-only file has a copy under another name with the same size,
    // time and contents; the second pair ends in an end-of-file mark.
    for (const char *prefix : {"", "dos"}) {
        std::string once = prefix + std::string("once.h"), copy = prefix + std::string("copy.h");
        // An empty prefix gives the plain case. The dos case ends in an end-of-file mark that is
        // not part of the text.
        std::string text = *prefix == 0 ? "once\n" : "dos once\n\x1a";
        write("inc/" + once, text);
        write("inc/" + copy, text);
        // Copies with the same time, size and contents, so the only way to tell them apart is by
        // their names.
        struct utimbuf times = {1000000, 1000000};
        utime((root + "/inc/" + once).c_str(), &times);
        utime((root + "/inc/" + copy).c_str(), &times);
        ASSERT_TRUE(include(once.c_str(), true, INCLUDE_PLAIN));
        // The text stops before the end-of-file mark.
        EXPECT_EQ(current_text(), text.substr(0, text.find('\x1a')));
        cpp_mark_once_only(reader, current_file());
        // The file is left so that the next include is asked for from the main file.
        cpp_leave_buffer(reader);
        EXPECT_FALSE(include(once.c_str(), true, INCLUDE_PLAIN));
        // The copy is refused too, because it matches the once-only file in size, time and
        // contents.
        EXPECT_FALSE(include(copy.c_str(), true, INCLUDE_PLAIN)) << copy;
    }

    write("inc/imported.h", "imported\n");
    EXPECT_TRUE(include("imported.h", true, INCLUDE_IMPORT));
    cpp_leave_buffer(reader);
    // An import is entered only once, with no explicit once-only mark.
    EXPECT_FALSE(include("imported.h", true, INCLUDE_IMPORT));

    write("inc/guarded.h", "guarded\n");
    ASSERT_TRUE(include("guarded.h", true, INCLUDE_PLAIN));
    ident_node guard = {};
    // A valid guard when the buffer is left is stored on the file as its guard macro.
    reader->guard_valid = true;
    reader->guard_macro = &guard;
    cached_file *guarded = current_file();
    cpp_leave_buffer(reader);
    EXPECT_EQ(guarded->guard_macro, &guard);
    guard.kind = IDENT_USER_MACRO;
    // While the guard names a user macro (it is defined), the file is skipped. After it returns to
    // IDENT_PLAIN, the file is entered again.
    EXPECT_FALSE(include("guarded.h", true, INCLUDE_PLAIN))
        << "not entered while the guard is defined";
    guard.kind = IDENT_PLAIN;
    EXPECT_TRUE(include("guarded.h", true, INCLUDE_PLAIN));
}

TEST_F(FileLookup, DependenciesOfEnteredFiles)
{
    reader->settings.deps_style = 1;
    ASSERT_TRUE(include("a.h", true, INCLUDE_PLAIN));
    ASSERT_TRUE(include("b.h", true, INCLUDE_PLAIN));
    ASSERT_NE(reader->deps, nullptr);
    // b.h comes from the system directory, so only a.h appears in the list.
    ASSERT_EQ(reader->deps->dep_count, 1u) << "user headers only";
    EXPECT_EQ(std::string(reader->deps->deps[0]), root + "/inc/a.h");
}

TEST_F(FileLookup, HeaderNameMaps)
{
    // The map line sends the name "sys/x.h" to y.h in the same directory.
    write("mapped/header.orv", "sys/x.h y.h\n");
    write("mapped/y.h", "Y\n");
    search_dir mapped = {nullptr, nullptr, 0, 0, true, nullptr, nullptr, nullptr, 0, 0};
    std::string mapped_name = root + "/mapped";
    mapped.name = mapped_name.c_str();
    // true leaves the source file's directory out of the quoted search, so mapped/ is the only
    // place searched.
    cpp_set_search_chains(reader, &mapped, &mapped, true);
    reader->settings.remap_names = 1;
    ASSERT_TRUE(include("sys/x.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(current_text(), "Y\n");
    // Without a line for it, the map of the subdirectory is asked.
    cpp_set_search_chains(reader, &system, &system, true);
    // sys has an empty map, so the name sub/x.h is not in it. The map in sys/sub is consulted
    // next, and it sends x.h to ../b.h.
    write("sys/header.orv", "");
    write("sys/sub/header.orv", "x.h ../b.h\n");
    ASSERT_TRUE(include("sub/x.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(current_text(), "B\n");
    free_header_map(&mapped);
}

TEST_F(FileLookup, PrecompiledHeaders)
{
    write("inc/p.h", "P\n");
    write("inc/p.h.orh", "precompiled");
    // Static, because a lambda with no captures is the only kind that converts to a hook function
    // pointer.
    static std::string read_name;
    reader->hooks.valid_pch = [](cpp_session *, const char *, int) { return 1; };
    reader->hooks.read_pch = [](cpp_session *, const char *name, int fd, const char *) {
        read_name = name;
        // The hook owns the descriptor it is given and closes it here.
        close(fd);
    };
    reader->settings.show_includes = 1;
    // show_includes writes its listing to stderr, so stderr is captured while the include runs.
    testing::internal::CaptureStderr();
    // The precompiled file is read in place of the header, so no buffer is entered and the include
    // returns false.
    EXPECT_FALSE(include("p.h", true, INCLUDE_PLAIN));
    std::string listing = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_name, root + "/inc/p.h.orh");
    // A precompiled header is listed with a "!" before its path.
    EXPECT_EQ(listing, "! " + root + "/inc/p.h.orh\n");
    // Only the first header after the main file is looked for.
    write("inc/r.h", "R\n");
    write("inc/r.h.orh", "precompiled");
    EXPECT_TRUE(include("r.h", true, INCLUDE_PLAIN));
}

TEST_F(FileLookup, UnusablePrecompiledHeaders)
{
    write("inc/q.h.orh", "stale");
    reader->hooks.valid_pch = [](cpp_session *, const char *, int) { return 0; };
    // q.h exists only as a precompiled file. When that file is rejected, the lookup ends as a
    // miss, with two notes before the report.
    EXPECT_FALSE(include("q.h", true, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), "3: one or more PCH files were found, but they were invalid\n"
                          "5: use -Winvalid-pch for more information\n"
                          "6: q.h: " +
                              std::string(strerror(ENOENT)) + " (ENOENT)\n");
}

TEST_F(FileLookup, OpeningTheMainFile)
{
    std::string missing = root + "/nope.c";
    EXPECT_EQ(cpp_open_main_file(reader, missing.c_str()), nullptr);
    EXPECT_EQ(reported(), "6: " + missing + ": " + strerror(ENOENT) + " (ENOENT)\n");
    write("second.c", "2\n");
    std::string second = root + "/second.c";
    reader->settings.deps_style = 1;
    // On success the name passed in is returned, as the same pointer.
    EXPECT_EQ(cpp_open_main_file(reader, second.c_str()), second.c_str());
    EXPECT_EQ(current_text(), "2\n");
    // The dependency target is the source name with ".o" in place of ".c".
    EXPECT_STREQ(reader->deps->targets[0], "second.o");
}

// A main file that opens but cannot be read (larger than a file may be)
// is reported and not entered: no buffer of it is pushed.
TEST_F(FileLookup, UnreadableMainFileIsNotEntered)
{
    std::string huge = root + "/huge.c";
    write("huge.c", "");
    // The file is made one byte longer than 2^30 (1073741825 bytes) without writing any data.
    ASSERT_EQ(truncate(huge.c_str(), (off_t(1) << 30) + 1), 0);
    const source_buffer *before = reader->buffer;
    EXPECT_EQ(cpp_open_main_file(reader, huge.c_str()), nullptr);
    EXPECT_EQ(reported(), "3: " + huge + " is too large\n");
    // No buffer is pushed, so the buffer stack stays where it was.
    EXPECT_EQ(reader->buffer, before);
}

TEST_F(FileLookup, PreprocessedInputNamesItsSource)
{
    // Static, because the hook is a lambda with no captures and still has to add to this list.
    static std::vector<std::string> directories;
    reader->hooks.dir_change = [](cpp_session *, const char *directory) {
        directories.push_back(directory);
    };
    reader->settings.preprocessed_input = 1;
    // The preprocessed_input setting only takes effect once it is applied.
    cpp_apply_settings(reader);
    struct {
        const char *text, *source, *directory;
    } cases[] = {
        {"# 1 \"orig.c\"\n# 1 \"/made/here//\"\nint x;\n", "orig.c", "/made/here"},
        {"# 1 \"orig.c\"\n# 1 \"//\"\nint x;\n", "orig.c", nullptr},
        {"# 1 \"orig.c\"\n# 1 \"a/b/\"\nint x;\n", "orig.c", nullptr},
        {"int x;\n", nullptr, nullptr},
        {"#pragma x\nint x;\n", nullptr, nullptr},
    };
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        directories.clear();
        std::string name = "pre" + std::to_string(number++) + ".ii";
        write(name, c.text);
        std::string path = root + "/" + name;
        const char *source = cpp_open_main_file(reader, path.c_str());
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(source, c.source != nullptr ? c.source : path.c_str());
        EXPECT_EQ(directories, c.directory != nullptr ? std::vector<std::string>{c.directory}
                                                      : std::vector<std::string>{});
        if (c.text[1] == 'p') {
            // "#" and "pragma" were read and stepped back over.
            EXPECT_EQ(reader->lookaheads, 2);
            EXPECT_EQ(reader->cur_token->kind, OP_HASH);
        } else {
            const lexed_token *token = _cpp_lex_token(reader);
            ASSERT_EQ(token->kind, TOKEN_NAME);
            EXPECT_STREQ(token->value.name.node->text, "int");
        }
        // The rest of the file is read up to its end.
        while (_cpp_lex_token(reader)->kind != TOKEN_EOF) {
        }
        // Buffers are left down to the fixture's main file, so the next case starts from the same
        // state.
        while (reader->buffer != nullptr && reader->buffer->file != main_file)
            cpp_leave_buffer(reader);
    }
}

TEST_F(FileLookup, TimesFakeIncludesAndSystemHeaders)
{
    struct utimbuf old_time = {1000, 1000}, new_time = {2000000, 2000000};
    utime((root + "/main.c").c_str(), &old_time);
    // The cached status of main.c is set to match the time just written, because that cached
    // status is what the comparison reads.
    main_file->status.modification_time = 1000;
    utime((root + "/inc/a.h").c_str(), &new_time);
    // The result is 1 when the header is newer than the main file, 0 when it is not, and -1 when
    // it is missing.
    EXPECT_EQ(cpp_compare_file_times(reader, "a.h", true), 1);
    utime((root + "/sys/b.h").c_str(), &old_time);
    EXPECT_EQ(cpp_compare_file_times(reader, "b.h", true), 0);
    EXPECT_EQ(cpp_compare_file_times(reader, "none.h", true), -1);
    // Clears the report left by the missing header, so that later checks start empty.
    reported();

    location_t before = table.top_location;
    linemap_begin_line(&table, 50, 80);
    cpp_note_fake_include(reader, "fake.h");
    EXPECT_TRUE(cpp_file_was_included(reader, "fake.h"));
    EXPECT_TRUE(cpp_file_included_before(reader, "fake.h", table.top_location));
    EXPECT_FALSE(cpp_file_included_before(reader, "fake.h", before));

    // The new map is a rename that carries the new system level 2.
    cpp_enter_system_header(reader, true, true);
    EXPECT_EQ(reader->buffer->system_level, 2);
    EXPECT_EQ(table.file_maps[table.file_maps_used - 1].sysp, 2);
    EXPECT_EQ(table.file_maps[table.file_maps_used - 1].reason, LC_RENAME);
    cpp_rename_file(reader, LC_RENAME, "renamed.c");
    EXPECT_STREQ(table.file_maps[table.file_maps_used - 1].file, "renamed.c");
}

TEST_F(FileLookup, MissReportedWithItsOwnErrorNumber)
{
    // A directory that offers no path fails without touching errno.
    search_dir empty = {nullptr, "empty", 5, 1, true, nullptr, nullptr, nullptr, 0, 0};
    // The directory builds no path for the name.
    empty.construct = [](const char *, search_dir *) -> char * { return nullptr; };
    // errno is set to something else first, so the test shows the miss is recorded as ENOENT
    // regardless of what errno held.
    errno = EBADF;
    cached_file *file = locate_header_file(reader, "n.h", &empty, true, false, false, false, 0);
    // Even a miss gives back an entry, which carries the error.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->error, ENOENT);
    EXPECT_EQ(reported(), "6: n.h: " + std::string(strerror(ENOENT)) + " (ENOENT)\n");
}

TEST_F(FileLookup, ProbesInsideADefaultPreinclude)
{
    write("inc/pre.h", "pre\n");
    linemap_begin_line(&table, ++line, 80);
    // While the default pre-include is active, probing still finds and misses headers, and the
    // time comparison returns -1 for a missing header.
    ASSERT_TRUE(cpp_include_default_file(reader, "pre.h"));
    EXPECT_FALSE(cpp_header_exists(reader, "absent.h", true, INCLUDE_PLAIN));
    EXPECT_EQ(cpp_compare_file_times(reader, "absent.h", true), -1);
    EXPECT_TRUE(cpp_header_exists(reader, "b.h", true, INCLUDE_PLAIN));
}

TEST_F(FileLookup, IncludeAfterAFailedProbeIsReported)
{
    // The probe records the miss without reporting it. The include that follows still reports it.
    EXPECT_FALSE(cpp_header_exists(reader, "later.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), "");
    std::string miss = "6: later.h: " + std::string(strerror(ENOENT)) + " (ENOENT)\n";
    EXPECT_FALSE(include("later.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), miss);
    EXPECT_FALSE(cpp_header_exists(reader, "later.h", false, INCLUDE_PLAIN));
    // Once a miss has been reported, probing the same name again stays quiet.
    EXPECT_EQ(reported(), "") << "probing a reported miss stays quiet";
    EXPECT_FALSE(cpp_header_exists(reader, "faked.h", false, INCLUDE_PLAIN));
    cpp_note_fake_include(reader, "faked.h");
    EXPECT_EQ(reported(), "") << "a fake include reports nothing";
    // The quoted search meets the angled probe's record at the bracket head.
    EXPECT_FALSE(cpp_header_exists(reader, "s.h", true, INCLUDE_PLAIN));
    EXPECT_FALSE(include("s.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), "6: s.h: " + std::string(strerror(ENOENT)) + " (ENOENT)\n");

    // Counted as generated, the miss becomes a dependency once.
    reader->settings.deps_style = 1;
    reader->settings.deps_missing_generated = true;
    EXPECT_FALSE(cpp_header_exists(reader, "gen.h", false, INCLUDE_PLAIN));
    EXPECT_FALSE(include("gen.h", false, INCLUDE_PLAIN));
    // gen.h is included twice but appears in the list only once.
    EXPECT_FALSE(include("gen.h", false, INCLUDE_PLAIN));
    EXPECT_EQ(reported(), "");
    ASSERT_NE(reader->deps, nullptr);
    EXPECT_EQ(reader->deps->dep_count, 1u);
}

TEST_F(FileLookup, ResettingForgetsEveryFile)
{
    ASSERT_TRUE(include("a.h", false, INCLUDE_PLAIN));
    while (reader->buffer != nullptr)
        cpp_leave_buffer(reader);
    // The cache is reset only after every buffer has been left.
    cpp_reset_file_cache(reader);
    EXPECT_EQ(reader->all_files, nullptr);
    EXPECT_EQ(reader->main_file, nullptr);
    EXPECT_FALSE(cpp_file_was_included(reader, "a.h"));
    cached_file *a = locate_header_file(reader, "a.h", &bracket, true, false, false, false, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->path), root + "/inc/a.h");
    // The first file found after the reset becomes the head of the file list.
    EXPECT_EQ(reader->all_files, a);
}

// The header-name map read for a name searched in no directory (the main
// file's) is the reader's own: releasing the file cache frees it.
TEST_F(FileLookup, ReleasingFreesTheMapOfNamesSearchedInNoDirectory)
{
    reader->settings.remap_names = 1;
    std::string second = root + "/second.c";
    write("second.c", "2\n");
    EXPECT_EQ(cpp_open_main_file(reader, second.c_str()), second.c_str());
    // Opening the main file with name remapping turned on reads a map for the directory-less
    // search.
    EXPECT_NE(reader->no_search_path.name_map, nullptr);
    while (reader->buffer != nullptr)
        cpp_leave_buffer(reader);
    cpp_reset_file_cache(reader);
    EXPECT_EQ(reader->no_search_path.name_map, nullptr);
}

// A large header (read through a mapping) that another program changes
// while the reader is in it: cut short, or rewritten in place with other
// text of the same size. Either way the run is told with a fatal error
// naming the file, the reader never reads past what the file held and
// leaves the header; a header nobody touches reads without a report.
TEST_F(FileLookup, MappedHeaderChangedWhileRead)
{
    // 40000 lines of 16 bytes each ("int old_" plus six digits plus ";\n") make 640000 bytes.
    const std::string old_text = [] {
        std::string text;
        for (int i = 0; i < 40000; i++)
            text += "int old_" + std::to_string(100000 + i) + ";\n";
        return text;
    }();
    std::string new_text = old_text;
    // "new_" has the same length as "old_", so the rewritten text is exactly the same size as the
    // old one.
    for (size_t at = new_text.find("old_"); at != std::string::npos; at = new_text.find("old_", at))
        new_text.replace(at, 4, "new_");
    std::string path = root + "/inc/big.h";
    enum change { NONE, CUT_SHORT, REWRITTEN };
    for (change c : {NONE, CUT_SHORT, REWRITTEN}) {
        SCOPED_TRACE(c);
        write("inc/big.h", old_text);
        ASSERT_TRUE(include("big.h", false, INCLUDE_DEFAULT));
        ASSERT_STREQ(current_file()->path, path.c_str());
        const source_buffer *header = reader->buffer;
        // The first line is read from the mapping before the change.
        const lexed_token *token = _cpp_lex_token(reader);
        ASSERT_EQ(token->kind, TOKEN_NAME);
        if (c == CUT_SHORT) {
            // The header shrinks to 10 bytes while the reader is partway through it.
            ASSERT_EQ(truncate(path.c_str(), 10), 0);
        } else if (c == REWRITTEN) {
            // "r+" writes over the existing bytes without truncating the file.
            FILE *stream = fopen(path.c_str(), "r+");
            ASSERT_NE(stream, nullptr);
            fwrite(new_text.data(), 1, new_text.size(), stream);
            fclose(stream);
        }
        size_t names = 0;
        while (reader->buffer == header) {
            token = _cpp_lex_token(reader);
            if (token->kind == TOKEN_EOF)
                break;
            // Counts names whose characters 1 to 3 are "ld_". Names from the old text match;
            // "new_" names and "int" do not.
            names += token->kind == TOKEN_NAME &&
                     std::string(token->value.name.node->text).substr(1, 3) == "ld_";
        }
        // The header is left whether reading stopped at its end or at an error.
        while (reader->buffer == header)
            cpp_leave_buffer(reader);
        if (c == NONE) {
            EXPECT_EQ(reported(), "");
            EXPECT_EQ(names, 40000u);
        } else {
            EXPECT_EQ(reported(), "6: " + path + " changed while being read\n");
            // A changed file ends the read early, so fewer than all 40000 old names are seen.
            EXPECT_LT(names, 40000u);
        }
    }
}
