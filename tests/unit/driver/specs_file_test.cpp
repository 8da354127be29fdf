// The specs-file reader: entries, bodies, the three directives, the messages
// for malformed files and the round trip of the -dumpspecs form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics_setup.h"
#include "driver/compilers_table.h"
#include "driver/known_directories.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/specs_file.h"
#include "driver_test_support.h"
#include "open_descriptors.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace orv {
namespace {

// Each test gets its own run_state and scratch folder. SetUp copies the built-in compiler rows
// into run_.specs, so rows read from a file are appended from BUILTIN_COMPILER_COUNT on; named
// specs start empty unless a test calls install_builtin_specs.
class SpecsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        directory_ = scratch_.path();
        copy_builtin_compilers(run_.specs);
    }

    // verbose_flag is global and several tests set it, so it is reset here along with the specs,
    // rows, startfile path and directory list each test may have filled.
    void TearDown() override
    {
        reset_named_specs(run_.named_specs);
        release_compilers_table(run_.specs);
        clear_search_path(&run_.installation.startfile_search_path);
        forget_searchable_directories(run_.installation);
        verbose_flag = 0;
    }

    // Writes TEXT to the file NAME in the test directory; returns its path.
    std::string write(const std::string &name, const std::string &text)
    {
        std::string path = directory_ + "/" + name;
        // Binary mode keeps "\r\n" and lone "\r" bytes as written, which
        // CarriageReturnsReadLikeNewlines depends on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void load(const std::string &text, bool main_file = false, bool user = false)
    {
        // Every call overwrites the same test.specs, which is why one fatal message below begins
        // with "test.specs:".
        load_specs_file(run_, write("test.specs", text).c_str(), main_file, user);
    }

    void put_directory_on_startfile_path()
    {
        // The trailing slash makes the folder a prefix, so "%include <name>" and the installation
        // lookup find files directly inside it.
        insert_prefix(run_.installation, &run_.installation.startfile_search_path,
                      (directory_ + "/").c_str(), nullptr, 1, 0, 0);
    }

    const char *text_of(const char *name)
    {
        const named_spec *spec =
            find_named_spec(run_.named_specs, name, static_cast<int>(std::strlen(name)));
        // Returns nullptr for an undefined spec, which AFileReadFirstHasNoCkernCpu relies on.
        return spec != nullptr ? named_spec_text(spec) : nullptr;
    }

    orv::test::scratch_dir scratch_{"orv-specs-"};
    std::string directory_;
    run_state run_;
};

TEST(SkipSpecBlanks, BlanksCommentsAndBlankLines)
{
    // Each expected value is the offset where skipping stops. "# comment\n  x" gives 12: nine
    // comment characters, the newline and two blanks. "# comment to the end" is consumed entirely
    // (20), and "" gives 0.
    struct {
        const char *text;
        size_t expected;
    } cases[] = {
        {" \t\nx", 3},
        {"# comment\n  x", 12},
        {"# comment to the end", 20},
        {"\n\nx", 2},
        {"\n\n\nx", 1},  // a blank line is not skipped
        {"  \n\n\n", 3},
        {"", 0},
    };
    // Streaming c.text names the failing case.
    for (const auto &c : cases)
        EXPECT_EQ(static_cast<size_t>(skip_spec_blanks(c.text) - c.text), c.expected) << c.text;
}

TEST_F(SpecsFile, EntriesDefineSpecsRowsAndTheLinkCommand)
{
    install_builtin_specs(run_.named_specs);
    // Blanks after "new_spec:" are dropped and the body runs to the blank line ("hello\nworld"). A
    // ".zz" entry becomes a compiler row, and the last entry is read to end of file without a
    // closing blank line.
    load("*asm:\n--x\n\n"
         "*new_spec:   hello\nworld\n\n"
         ".zz:\n@c++\n\n"
         "*link_command:\nld %o\n");
    EXPECT_STREQ(run_.named_specs.spec_text_asm, "--x");
    EXPECT_STREQ(text_of("new_spec"), "hello\nworld");
    // The load passes user as false, so a new spec is not marked user-defined.
    EXPECT_FALSE(find_named_spec(run_.named_specs, "new_spec", 8)->user_defined);
    EXPECT_STREQ(run_.named_specs.link_command, "ld %o");
    ASSERT_EQ(run_.specs.compiler_count, BUILTIN_COMPILER_COUNT + 1);
    EXPECT_STREQ(run_.specs.compilers[BUILTIN_COMPILER_COUNT].suffix, ".zz");
    EXPECT_STREQ(run_.specs.compilers[BUILTIN_COMPILER_COUNT].spec, "@c++");
    // After the appended row, the table still ends with a null suffix.
    EXPECT_EQ(run_.specs.compilers[BUILTIN_COMPILER_COUNT + 1].suffix, nullptr);
}

TEST_F(SpecsFile, BodiesLoseCommentsAndEscapedNewlines)
{
    install_builtin_specs(run_.named_specs);
    // '#' starts a comment up to the end of the line even inside quotes and %{}, but the blank
    // before it stays ("-a \n-b"). A backslash-newline joins lines ("-x -y"). "+ " appends to the
    // earlier text ("-lorv -lextra"), while "+-q" is kept literally.
    load("*asm:\n-a # gone, \"even\" inside %{a spec}\n-b\n\n"
         "*lib:\n-x \\\n-y\n\n"
         "*liborv:\n+ -lextra\n\n"
         "*cpp:\n+-q\n\n"
         "*empty:\n\n\n"
         "*startfile:\nlast");
    EXPECT_STREQ(run_.named_specs.spec_text_asm, "-a \n-b");
    EXPECT_STREQ(run_.named_specs.spec_text_lib, "-x -y");
    EXPECT_STREQ(run_.named_specs.spec_text_liborv, "-lorv -lextra");
    EXPECT_STREQ(run_.named_specs.spec_text_cpp, "+-q");
    EXPECT_STREQ(text_of("empty"), "");
    EXPECT_STREQ(run_.named_specs.spec_text_startfile, "last");
}

TEST_F(SpecsFile, CarriageReturnsReadLikeNewlines)
{
    install_builtin_specs(run_.named_specs);
    // "\r\n", a lone "\r" and "\n\r" each read as one newline; equal dumps of both loads show
    // this.
    load("*asm:\r\n-a\r\n-b\r\n\r\n*lib:\r-c\r\r*liborv:\n\r-d\n\n");
    std::string with_returns = specs_dump(run_.named_specs);
    reset_named_specs(run_.named_specs);
    install_builtin_specs(run_.named_specs);
    load("*asm:\n-a\n-b\n\n*lib:\n-c\n\n*liborv:\n-d\n\n");
    EXPECT_EQ(specs_dump(run_.named_specs), with_returns);
    EXPECT_STREQ(run_.named_specs.spec_text_asm, "-a\n-b");
}

TEST_F(SpecsFile, ARowFromAFileWinsOverTheBuiltinRow)
{
    // The lookup ends at "@c", the text this file gave .cpp, so the file's row won over the
    // built-in one.
    load(".cpp:\n@c\n\n");
    const compiler_entry *row = find_compiler_entry(run_, "x.cpp", 5, nullptr);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->suffix, "@c");
}

// A file read while a row's spec runs (%:include) may add rows: the row in
// use stays where it is, with its texts.
TEST_F(SpecsFile, RowsFoundBeforeAFileAddsRowsStayValid)
{
    // The pointer is taken before 64 rows are added; the checks after loading show the row did not
    // move and kept its texts.
    compiler_entry *row = find_compiler_entry(run_, "x.c", 3, nullptr);
    ASSERT_NE(row, nullptr);
    std::string rows;
    for (int i = 0; i < 64; i++)
        rows += ".s" + std::to_string(i) + ":\nspec" + std::to_string(i) + "\n\n";
    load(rows);
    EXPECT_STREQ(row->suffix, "@c");
    EXPECT_EQ(row->needs_preprocessing, 1);
    EXPECT_STREQ(find_compiler_entry(run_, "x.s63", 5, nullptr)->spec, "spec63");
}

// Each link command replaces (and frees) the one before it.
TEST_F(SpecsFile, ALaterLinkCommandReplacesTheEarlier)
{
    // Both a ":" entry and a *link_command entry set the link command; the last one read wins,
    // also across separate loads.
    load("*link_command:\nfirst %o\n\n:\nsecond %o\n\n*link_command:\nthird %o\n");
    EXPECT_STREQ(run_.named_specs.link_command, "third %o");
    load(":\nfourth %o\n");
    EXPECT_STREQ(run_.named_specs.link_command, "fourth %o");
}

TEST_F(SpecsFile, AnEntryWithAnEmptyNameIsARowAndTheLinkCommand)
{
    // An empty name does two things: it adds a row with suffix "" and sets the link command to the
    // same body.
    load(":\nmylink %o\n\n");
    EXPECT_STREQ(run_.named_specs.link_command, "mylink %o");
    EXPECT_STREQ(run_.specs.compilers[BUILTIN_COMPILER_COUNT].suffix, "");
    EXPECT_STREQ(run_.specs.compilers[BUILTIN_COMPILER_COUNT].spec, "mylink %o");
}

TEST_F(SpecsFile, AFileReadFirstHasNoCkernCpu)
{
    // No install_builtin_specs here: after reading a file, self_spec is defined but ckern_cpu is
    // not.
    load("*asm:\n-a\n\n");
    EXPECT_EQ(text_of("ckern_cpu"), nullptr);
    EXPECT_NE(text_of("self_spec"), nullptr);
}

TEST_F(SpecsFile, TheDumpReadsBackAsTheSameSpecs)
{
    install_builtin_specs(run_.named_specs);
    // The dump, written out and read back, must produce the identical dump.
    load("*user_spec:\nx %{y}\n\n*asm:\n-a\n\n", false, true);
    std::string first = specs_dump(run_.named_specs);
    write("dump.specs", first);
    load_specs_file(run_, (directory_ + "/dump.specs").c_str(), false, false);
    EXPECT_EQ(specs_dump(run_.named_specs), first);
    EXPECT_STREQ(text_of("version"), "");
}

// %include looks on the startfile path first. After that path is cleared, the file is found in the
// current directory, and a tab works as the separator.
TEST_F(SpecsFile, IncludeReadsFromTheStartfilePathThenTheCurrentDirectory)
{
    install_builtin_specs(run_.named_specs);
    write("inc.specs", "*asm:\n-from-include\n\n");
    put_directory_on_startfile_path();
    load("%include <inc.specs>\n", false, true);
    EXPECT_STREQ(run_.named_specs.spec_text_asm, "-from-include");
    // The user flag of the including load carries into the included file's entries.
    EXPECT_TRUE(find_named_spec(run_.named_specs, "asm", 3)->user_defined);

    clear_search_path(&run_.installation.startfile_search_path);
    write("local.specs", "*lib:\n-from-cwd\n\n");
    char *saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(directory_.c_str()), 0);
    // Called after each chdir, both when entering the folder and when going back.
    orv::moxit_forget_working_directory();
    load("%include\t<local.specs>");
    ASSERT_EQ(chdir(saved), 0);
    orv::moxit_forget_working_directory();
    std::free(saved);
    EXPECT_STREQ(run_.named_specs.spec_text_lib, "-from-cwd");
}

TEST_F(SpecsFile, IncludeNoerrOfAMissingFileReadsNothing)
{
    install_builtin_specs(run_.named_specs);
    // With verbose_flag set, a missing %include_noerr file only prints "could not find" and the
    // rest of the file is still read.
    verbose_flag = 1;
    std::string path = write("test.specs", "%include_noerr <no-such.specs>\n*asm:\n-a\n");
    testing::internal::CaptureStderr();
    load_specs_file(run_, path.c_str(), false, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Reading specs from " + path + "\ncould not find specs file no-such.specs\n");
    EXPECT_STREQ(run_.named_specs.spec_text_asm, "-a");

    verbose_flag = 0;
    write("found.specs", "*lib:\n-found\n\n");
    put_directory_on_startfile_path();
    load("%include_noerr <found.specs>\n");
    EXPECT_STREQ(run_.named_specs.spec_text_lib, "-found");
}

TEST_F(SpecsFile, RenameMovesTheText)
{
    install_builtin_specs(run_.named_specs);
    define_spec(run_.named_specs, "asm", "-owned", false);
    verbose_flag = 1;
    testing::internal::CaptureStderr();
    // %rename moves the text and the user flag to old_asm, so asm can be redefined on top of it.
    // Renaming lib to itself is accepted and leaves "-lc".
    load("%rename asm old_asm\n%rename lib lib\n*asm:\n%(old_asm) -more\n\n", false, true);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("rename spec asm to old_asm\n"), std::string::npos);
    EXPECT_STREQ(text_of("old_asm"), "-owned");
    EXPECT_TRUE(find_named_spec(run_.named_specs, "old_asm", 7)->user_defined);
    EXPECT_STREQ(run_.named_specs.spec_text_asm, "%(old_asm) -more");
    EXPECT_STREQ(run_.named_specs.spec_text_lib, "-lc");
}

TEST_F(SpecsFile, TheMainFileHasNoDirectives)
{
    // The main file accepts no directives; the offset 12 is the length of "%include <x>", the
    // point where the line is rejected.
    EXPECT_EXIT(load("%include <x>\n", true), testing::ExitedWithCode(1),
                "specs file malformed after 12 characters");
}

// Each malformed text and the message it gives.
TEST_F(SpecsFile, MalformedFilesAreFatal)
{
    // Offsets count from the start of the text: "*asm: x" fails at 6, at the 'x', because the body
    // must start on the next line. "%rename 1a b" fails at 8 and "%rename asm _b" at 12, the first
    // character of the bad name. "\n\n%bogus x" fails at 2, the '%'. "%include<x>" fails at 0,
    // because without a blank no known command matches.
    install_builtin_specs(run_.named_specs);
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        {"*asm -x\n", "specs file malformed after 7 characters"},
        {"*asm", "specs file malformed after 4 characters"},
        {"*asm: x", "specs file malformed after 6 characters"},
        {"*asm:", "specs file malformed after 5 characters"},
        {"%include foo.specs\n", "specs %include syntax malformed after 11 characters"},
        {"%include  <foo.specs\n", "specs %include syntax malformed after 12 characters"},
        {"%include_noerr foo\n", "specs %include syntax malformed after 17 characters"},
        {"%rename 1a b\n", "specs %rename syntax malformed after 8 characters"},
        {"%rename asm\n", "specs %rename syntax malformed after 11 characters"},
        {"%rename asm\tb c\n", "specs %rename syntax malformed after 13 characters"},
        {"%rename asm b \n", "specs %rename syntax malformed after 13 characters"},
        {"%rename asm _b\n", "specs %rename syntax malformed after 12 characters"},
        {"\n\n%bogus x\n", "specs unknown % command after 2 characters"},
        {"%include<x>\n", "specs unknown % command after 0 characters"},
        {"%rename nosuch other\n", "specs nosuch spec was not found to be renamed"},
        {"%rename asm lib\n",
         "test.specs: attempt to rename spec .asm. to already defined spec .lib."},
        {"%rename asm self_spec\n",
         "attempt to rename spec .asm. to already defined spec .self_spec."},
    };
    // Each case is fatal, so each runs in its own child process.
    for (const auto &c : cases)
        EXPECT_EXIT(load(c.text), testing::ExitedWithCode(1), c.message) << c.text;
}

TEST_F(SpecsFile, AnUnreadableFileIsFatal)
{
    // The message gives the path, the error text and the errno name.
    EXPECT_EXIT(load_specs_file(run_, (directory_ + "/missing.specs").c_str(), false, false),
                testing::ExitedWithCode(1),
                "cannot read spec file .*missing.specs.: No such file or directory \\(ENOENT\\)");
}

// The descriptors open when the test began, and the count at the end of
// the process, told on its standard error.
int descriptors_at_start = -1;

// Registered with atexit inside the child, so it runs after the fatal error's exit and compares
// the descriptor count with the one taken at the start.
void tell_descriptors_left()
{
    std::fprintf(stderr, "descriptors %s\n",
                 orv::test::open_descriptors() == descriptors_at_start ? "closed" : "left open");
}

// A file that cannot be read after it was opened (a directory: EISDIR) is
// closed before the fatal error, so that a caller that survives it (a fuzz
// target, a process reading many specs files) keeps no descriptor.
TEST_F(SpecsFile, AnUnreadableFileIsClosedBeforeTheFatalError)
{
    install_builtin_specs(run_.named_specs);
    // Both the folder dir.specs and "/" open but fail to read with EISDIR.
    ASSERT_EQ(mkdir((directory_ + "/dir.specs").c_str(), 0755), 0);
    put_directory_on_startfile_path();
    for (const char *text : {"%include <dir.specs>\n", "%include </>\n"}) {
        EXPECT_EXIT(
            {
                descriptors_at_start = orv::test::open_descriptors();
                std::atexit(tell_descriptors_left);
                load(text);
            },
            testing::ExitedWithCode(1),
            "cannot read spec file .*: Is a directory \\(EISDIR\\)(.|\n)*descriptors closed")
            << text;
    }
}

// A file that includes itself recurses until the depth limit is hit, which is fatal.
TEST_F(SpecsFile, AFileThatIncludesItselfEndsWithAFatalError)
{
    install_builtin_specs(run_.named_specs);
    write("self.specs", "%include <self.specs>\n");
    put_directory_on_startfile_path();
    EXPECT_EXIT(load_specs_file(run_, (directory_ + "/self.specs").c_str(), false, false),
                testing::ExitedWithCode(1), "specs file .*self.specs. is included too deeply");
}

}  // namespace
}  // namespace orv
