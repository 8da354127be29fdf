/*
 * Tests the argument-vector helpers. These split a string into words by blanks, quotes and
 * backslashes, copy, measure and release vectors, and write a vector so that splitting reads it
 * back unchanged. The tests also cover argv_expand_at_files, which replaces each @file argument,
 * recursively, by the words in that file. command_line builds an argc/argv pair that the test
 * owns; after each expansion it checks that the original array is untouched, that the result ends
 * in a null and holds argc entries, and it releases a newly made vector. The fatal bounds run as
 * death tests or through exit_cleanup_hook, which the leak test points at a siglongjmp back into
 * the test.
 */
#include "response_word.h"
#include "scratch_dir.h"
#include "support/argv.h"
#include "support/xalloc.h"

#include <gtest/gtest.h>
#include <setjmp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace orv;
using orv::test::response_word;

namespace {

std::vector<std::string> strings_of(char *const *vector)
{
    std::vector<std::string> out;
    // Stops at the terminating null, and a null vector gives an empty list.
    for (char *const *p = vector; p != nullptr && *p != nullptr; p++)
        out.push_back(*p);
    return out;
}

std::vector<std::string> split(const char *text)
{
    char **vector = argv_from_string(text);
    std::vector<std::string> out = strings_of(vector);
    argv_release(vector);
    return out;
}

// Adds a writer that uses binary mode, so every byte reaches the file unchanged.
struct scratch_dir : orv::test::scratch_dir {
    scratch_dir() : orv::test::scratch_dir("argv_test") {}
    std::string write(const std::string &name, const std::string &text) const
    {
        const std::string full = file(name);
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }
};

// A command line as main receives it: the array is owned by the test, and
// argv_expand_at_files must never change it.
struct command_line {
    std::vector<std::string> texts;
    std::vector<char *> pointers;
    int argc;
    char **argv;
    explicit command_line(std::vector<std::string> args) : texts(std::move(args))
    {
        for (std::string &t : texts)
            pointers.push_back(t.data());
        pointers.push_back(nullptr);
        argc = static_cast<int>(texts.size());
        argv = pointers.data();
    }
    std::vector<std::string> expand()
    {
        // A snapshot of the caller's pointers, compared against after the expansion.
        const std::vector<char *> before = pointers;
        argv_expand_at_files(&argc, &argv);
        EXPECT_EQ(pointers, before);  // the caller's array is untouched
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(argv_length(argv), static_cast<size_t>(argc));
        std::vector<std::string> out = strings_of(argv);
        // When argv still points at the test's own array, nothing was made, so nothing is
        // released.
        if (argv != pointers.data())
            argv_release(argv);
        return out;
    }
};

using strings = std::vector<std::string>;

}  // namespace

TEST(Argv, Splitting)
{
    // A backslash keeps a blank inside a word, quotes group words, and \" inside double quotes
    // gives a quote.
    EXPECT_EQ(split("a\\ b 'c d' \"e\\\"f\""), (strings{"a b", "c d", "e\"f"}));
    // An empty or all-blank string gives one empty word; a null string gives a null vector.
    EXPECT_EQ(split(""), (strings{""}));
    EXPECT_EQ(split(" \t\n\v\f\r "), (strings{""}));
    EXPECT_EQ(argv_from_string(nullptr), nullptr);
    EXPECT_EQ(split("  one\ttwo\nthree  "), (strings{"one", "two", "three"}));
    // Quoted text joins the unquoted text on either side into one word.
    EXPECT_EQ(split("x'y z'w"), (strings{"xy zw"}));
    EXPECT_EQ(split("'a\\'b' \"\\\\\""), (strings{"a'b", "\\"}));  // escapes work inside quotes
    EXPECT_EQ(split("'\"' \"'\""), (strings{"\"", "'"}));
    EXPECT_EQ(split("'' \"\" x"), (strings{"", "", "x"}));
    // An unterminated quote takes the rest of the text, a trailing backslash is dropped, and a
    // backslash before a new-line keeps the new-line.
    EXPECT_EQ(split("'unterminated quote"), (strings{"unterminated quote"}));
    EXPECT_EQ(split("trailing\\"), (strings{"trailing"}));
    EXPECT_EQ(split("a\\\nb"), (strings{"a\nb"}));
    // High bytes and control bytes other than blanks are not separators.
    EXPECT_EQ(split("\xff\x80 \x01"), (strings{"\xff\x80", "\x01"}));

    std::string many;
    // One hundred words exercise the vector's growth.
    for (int i = 0; i < 100; i++)
        many += std::to_string(i) + " ";
    const strings got = split(many.c_str());
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got[99], "99");
}

TEST(Argv, CopyLengthRelease)
{
    const char *texts[] = {"a", "", "b c", nullptr};
    char **copy = argv_copy(const_cast<char **>(texts));
    EXPECT_EQ(strings_of(copy), (strings{"a", "", "b c"}));
    // The copy holds new strings, not the original pointers.
    EXPECT_NE(copy[0], texts[0]);
    EXPECT_EQ(argv_length(copy), 3u);
    argv_release(copy);
    EXPECT_EQ(argv_copy(nullptr), nullptr);
    EXPECT_EQ(argv_length(nullptr), 0u);
    // Releasing a null vector is accepted.
    argv_release(nullptr);
}

static std::string written(char *const *vector)
{
    // The vector is written to a temporary file, which is rewound and read back byte by byte.
    std::FILE *stream = std::tmpfile();
    EXPECT_EQ(argv_write(vector, stream), 0);
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(stream);
    return text;
}

TEST(Argv, WritingEscapes)
{
    const char *vector[] = {"", "a'b", "x y\t\\\"z", nullptr};
    const std::string text = written(const_cast<char **>(vector));
    // Each word goes on its own line: an empty word becomes "", and quotes, blanks and backslashes
    // get a backslash before them.
    EXPECT_EQ(text, "\"\"\na\\'b\nx\\ y\\\t\\\\\\\"z\n");
    EXPECT_EQ(split(text.c_str()), (strings{"", "a'b", "x y\t\\\"z"}));
    // A null stream gives 1.
    EXPECT_EQ(argv_write(const_cast<char **>(vector), nullptr), 1);

    // A stream that cannot be written fails at the first byte.
    scratch_dir dir;
    const std::string name = dir.write("ro", "");
    std::FILE *read_only = std::fopen(name.c_str(), "r");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(argv_write(const_cast<char **>(vector), read_only), 1);
    std::fclose(read_only);
}

// Every byte but NUL survives writing and splitting again.
TEST(Argv, WriteThenReadRoundTrip)
{
    // A fixed seed makes each run draw the same words.
    std::mt19937 random(2024);
    for (int round = 0; round < 200; round++) {
        std::vector<std::string> args(1 + random() % 6);
        for (std::string &a : args) {
            const size_t length = random() % 12;
            for (size_t i = 0; i < length; i++)
                a += static_cast<char>(1 + random() % 255);
        }
        std::vector<char *> vector;
        for (std::string &a : args)
            vector.push_back(a.data());
        vector.push_back(nullptr);
        EXPECT_EQ(split(written(vector.data()).c_str()), args);

        // The same through a response file on a command line.
        scratch_dir dir;
        std::FILE *stream = std::fopen((dir.path() + "/rsp").c_str(), "w");
        ASSERT_EQ(argv_write(vector.data(), stream), 0);
        std::fclose(stream);
        // The words of the response file are spliced in between their neighbours, in order.
        command_line cl({"prog", "first", "@" + dir.path() + "/rsp", "last"});
        strings expected = {"prog", "first"};
        expected.insert(expected.end(), args.begin(), args.end());
        expected.push_back("last");
        EXPECT_EQ(cl.expand(), expected);
    }
}

TEST(Argv, ExpandsNestedQuotedAndEscapedResponseFiles)
{
    scratch_dir dir;
    const std::string inner = dir.write("inner", "'q 1' \"q 2\" e\\ 3\n");
    const std::string outer =
        dir.write("outer", "x @" + response_word(inner) + " y\n@" + response_word(inner) + "\n");
    command_line cl({"prog", "-a", "@" + outer, "-b"});
    // The inner file's words appear at both places where outer names it.
    EXPECT_EQ(cl.expand(),
              (strings{"prog", "-a", "x", "q 1", "q 2", "e 3", "y", "q 1", "q 2", "e 3", "-b"}));
}

TEST(Argv, LeavesWhatItCannotRead)
{
    scratch_dir dir;
    const std::string blank = dir.write("blank", " \n\t\r\n  ");
    const std::string empty = dir.write("empty", "");
    // A missing file, a bare '@' and argv[0] stay as they are; files of only
    // blanks, or nothing, vanish.
    command_line cl(
        {"@" + blank, "@" + dir.path() + "/missing", "@", "@" + blank, "k", "@" + empty});
    // argv[0] is kept even when it names a file, a missing file and a bare '@' stay as written,
    // and the later blank-only and empty files leave nothing.
    EXPECT_EQ(cl.expand(), (strings{"@" + blank, "@" + dir.path() + "/missing", "@", "k"}));

    // Nothing to expand: the caller's array is kept.
    command_line plain({"prog", "a", "b"});
    char **before = plain.argv;
    // With nothing to expand, both argv and argc are left as they were.
    argv_expand_at_files(&plain.argc, &plain.argv);
    EXPECT_EQ(plain.argv, before);
    EXPECT_EQ(plain.argc, 3);
}

TEST(Argv, ResponseFileNamesGoThroughThePlatform)
{
    scratch_dir dir;
    const std::string file = dir.write("f", "from-env");
    setenv("ARGV_TEST_RSP", file.c_str(), 1);
    // The name /dev/env/ARGV_TEST_RSP reads the file named by that environment variable.
    command_line cl({"prog", "@/dev/env/ARGV_TEST_RSP"});
    EXPECT_EQ(cl.expand(), (strings{"prog", "from-env"}));
    unsetenv("ARGV_TEST_RSP");
}

TEST(Argv, BinaryGarbageIsSplitWithoutHarm)
{
    scratch_dir dir;
    std::mt19937 random(99);
    std::string garbage;
    for (int i = 0; i < 5000; i++)
        garbage += static_cast<char>(random() % 256);
    const std::string file = dir.write("garbage", garbage);
    command_line cl({"prog", "@" + file});
    const strings got = cl.expand();
    // Random bytes only have to split without harm; argv[0] always remains.
    EXPECT_GE(got.size(), 1u);
}

TEST(Argv, DirectoryEndsTheProgram)
{
    scratch_dir dir;
    command_line cl({"orv++", "@" + dir.path()});
    // The message starts with argv[0] and ends with a new-line, and the program exits with 1.
    EXPECT_EXIT(argv_expand_at_files(&cl.argc, &cl.argv), testing::ExitedWithCode(1),
                "^orv\\+\\+: error: @-file refers to a directory\n$");
}

TEST(Argv, SelfIncludingFileEndsWithTooMany)
{
    scratch_dir dir;
    const std::string self = dir.path() + "/self";
    // The file names itself, so expansion goes on until the count bound ends it.
    dir.write("self", "x @" + response_word(self) + "\n");
    command_line cl({"orv++", "@" + self});
    EXPECT_EXIT(argv_expand_at_files(&cl.argc, &cl.argv), testing::ExitedWithCode(1),
                "^orv\\+\\+: error: too many @-files encountered\n$");
    // The message begins with the name that the program's other messages
    // begin with, not with the program's full name.
    command_line named({"/opt/orv/bin/orv++", "@" + self});
    // Once set_allocation_program_name has set the name, the message uses it instead of argv[0].
    EXPECT_EXIT(
        (set_allocation_program_name("orv++"), argv_expand_at_files(&named.argc, &named.argv)),
        testing::ExitedWithCode(1), "^orv\\+\\+: error: too many @-files encountered\n$");
}

// A file that names itself before ten thousand arguments would grow the
// vector by as many each time: the expansion stops at its size bound.
TEST(Argv, ExpansionBeyondItsSizeBoundEndsTheProgram)
{
    scratch_dir dir;
    const std::string self = dir.path() + "/self";
    std::string text = "@" + response_word(self);
    // Each pass through the self-reference adds 10000 words, so the size bound is reached long
    // before the count bound.
    for (int i = 0; i < 10000; i++)
        text += " a" + std::to_string(i);
    dir.write("self", text + "\n");
    command_line cl({"orv++", "@" + self});
    EXPECT_EXIT(argv_expand_at_files(&cl.argc, &cl.argv), testing::ExitedWithCode(1),
                "^orv\\+\\+: error: @-files expand to more than 32 MiB\n$");
}

sigjmp_buf expansion_ended;

// The exit hook returns control to the test instead of ending the process.
[[noreturn]] void return_from_expansion()
{
    siglongjmp(expansion_ended, 1);
}

// A bound that ends an expansion frees what the expansion holds before the
// program ends, so that an exit hook that returns to its caller (as the fuzz
// targets' does) leaves nothing behind. The sanitizer build's leak check
// judges.
TEST(Argv, AnExpansionThatABoundEndsLeavesNothingBehind)
{
    scratch_dir dir;
    const std::string self = dir.path() + "/self";
    dir.write("self", "x @" + response_word(self) + "\n");
    const std::string large = dir.path() + "/large";
    std::string text = "@" + response_word(large);
    for (int i = 0; i < 10000; i++)
        text += " a" + std::to_string(i);
    dir.write("large", text + "\n");
    const std::string nested = dir.write("nested", "y @" + response_word(dir.path()) + "\n");
    // The hook is saved here and restored after the loop, so the later tests keep the usual exit.
    void (*const saved_hook)() = exit_cleanup_hook;
    exit_cleanup_hook = return_from_expansion;
    // Three cases: a file that names itself, a large file that names itself, and a file that names
    // a directory.
    for (const std::string &name : {self, large, nested}) {
        command_line cl({"orv++", "@" + name, "last"});
        testing::internal::CaptureStderr();
        // sigsetjmp returns 0 when called directly and nonzero after the hook jumps back, which
        // skips the failure.
        if (sigsetjmp(expansion_ended, 0) == 0) {
            argv_expand_at_files(&cl.argc, &cl.argv);
            ADD_FAILURE() << name << " was expanded";
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find("orv++: error: "), std::string::npos)
            << name;
        // An expansion ended by a bound never hands back a new vector.
        EXPECT_EQ(cl.argv, cl.pointers.data());
    }
    exit_cleanup_hook = saved_hook;
}

TEST(Argv, TheTwoThousandthAtArgumentEndsTheProgram)
{
    scratch_dir dir;
    const std::string blank = "@" + dir.write("blank", "\n");
    std::vector<std::string> args = {"orv++"};
    // Even indexes name a missing file and odd ones a blank file: 1000 missing arguments stay and
    // 999 blank ones vanish, leaving 1 + 1000 = 1001 words.
    for (int i = 0; i < 1999; i++)
        args.push_back(i % 2 ? blank : "@" + dir.path() + "/missing");
    command_line fits(args);
    const strings got = fits.expand();
    EXPECT_EQ(got.size(), 1001u);  // the missing ones stay, the blank ones vanish

    // A two-thousandth @ argument passes the count bound.
    args.push_back(blank);
    command_line too_many(args);
    EXPECT_EXIT(argv_expand_at_files(&too_many.argc, &too_many.argv), testing::ExitedWithCode(1),
                "too many @-files encountered");
}
