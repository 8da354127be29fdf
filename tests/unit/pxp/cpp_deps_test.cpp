/*
 * Tests the make dependency set. It covers quoting names for make, collecting targets and
 * dependencies, trimming vpath prefixes and leading ./, and writing the rule with line wrapping
 * and optional phony rules. It also covers saving the dependency list to a binary file and loading
 * it back with each count and length checked against the file. A final test runs make on a written
 * rule. Each name is kept once, in the spelling first seen after trimming.
 */
#include "pxp/cpp_deps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "scratch_dir.h"
#include "token_builders.h"

using namespace orv;

namespace {

struct DepsSet : testing::Test {
    dependency_set *set = deps_new_set();
    ~DepsSet() override { deps_delete_set(set); }

    // Writes the rule to a stream and returns its text; a width of 0 means no wrapping.
    std::string rule(bool phony, unsigned width)
    {
        return stream_text([&](std::FILE *stream) { deps_emit_rule(set, stream, phony, width); });
    }
};

}  // namespace

TEST(DepsEscape, QuotesForMake)
{
    struct {
        const char *name, *quoted;
    } cases[] = {
        {"a b#c$d", "a\\ b\\#c$$d"},
        {"x\\ y", "x\\\\\\ y"},
        {"x\\\\\ty", "x\\\\\\\\\\\ty"},
        {"dir\\file", "dir\\file"},
        {"co:lon/x.h", "co\\:lon/x.h"},
        {"x\\:y\\#z", "x\\\\\\:y\\\\\\#z"},
        {"", ""},
    };
    // A run of backslashes before a blank, # or colon is doubled and one more escapes that
    // character, $ becomes $$, and a backslash elsewhere stays.
    for (const auto &c : cases)
        EXPECT_STREQ(deps_escape_for_make(c.name), c.quoted) << c.name;
    // A null name gives the empty string.
    EXPECT_STREQ(deps_escape_for_make(nullptr), "");
    // The buffer grows for long names.
    std::string spaces(3000, ' ');
    // Each of the 3000 spaces becomes two characters, 6000 in all, so the result buffer must grow.
    EXPECT_EQ(std::string(deps_escape_for_make(spaces.c_str())).size(), 6000u);
}

TEST_F(DepsSet, UnquotedTargetsComeFirst)
{
    deps_note_target(set, "a.o", true);
    deps_note_target(set, "b", false);
    deps_note_target(set, "$c", true);
    // Traced: b takes a.o's place (b a.o), $c is quoted to $$c and added at the end, then $d takes
    // a.o's place again, giving b $d $$c a.o; unquoted names keep a single $.
    deps_note_target(set, "$d", false);
    deps_add_dep(set, "x.c");
    // Each unquoted target takes the place of the first quoted one, which
    // moves to the end.
    EXPECT_EQ(rule(false, 0), "b $d $$c a.o: x.c\n");
}

TEST_F(DepsSet, DefaultTargets)
{
    struct {
        const char *name, *target;
    } cases[] = {{"dir/x.c", "x.o"}, {"x", "x.o"}, {"a.b.c", "a.b.o"}, {"", "-"}};
    // The default target drops the directory and the last suffix and adds .o, and an empty name
    // gives "-"; once a target exists, another default is ignored.
    for (const auto &c : cases) {
        dependency_set *s = deps_new_set();
        deps_note_default_target(s, c.name);
        ASSERT_EQ(s->target_count, 1u);
        EXPECT_STREQ(s->targets[0], c.target) << c.name;
        deps_note_default_target(s, "other.c");
        EXPECT_EQ(s->target_count, 1u);
        deps_delete_set(s);
    }
}

TEST_F(DepsSet, TrimsVpathAndDotSlash)
{
    // "src:inc" gives the two prefixes src and inc.
    deps_note_vpath(set, "src:inc");
    struct {
        const char *name, *kept;
    } cases[] = {
        {"./src/../x.h", "src/../x.h"},
        {"src/x.h", "x.h"},
        {"src/../x.h", "src/../x.h"},
        {"SRC\\x.h", "x.h"},
        {"inc/x.h", "x.h"},
        {".//.\\x.h", "x.h"},
        {"srcx/y.h", "srcx/y.h"},
        {"src", "src"},
        {"src/./x.h", "x.h"},
    };
    // A leading ./ (repeated, or with backslashes) is stripped, then a vpath prefix matched
    // without regard to case and followed by a separator; a name that equals the prefix, runs on
    // past it (srcx), or continues with .. is kept.
    for (const auto &c : cases)
        EXPECT_STREQ(deps_trim_vpath(set, c.name), c.kept) << c.name;
}

TEST_F(DepsSet, VpathListPieces)
{
    // Empty pieces are kept, so ":a::b" gives four entries.
    deps_note_vpath(set, ":a::b");
    ASSERT_EQ(set->vpath_count, 4u);
    const char *pieces[] = {"", "a", "", "b"};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(set->vpath[i].text, pieces[i]);
        EXPECT_EQ(set->vpath[i].length, strlen(pieces[i]));
    }
}

TEST_F(DepsSet, WrapsAtTheWidth)
{
    std::string a(30, 'a'), b(30, 'b'), c(30, 'c');
    deps_note_target(set, "t.o", true);
    for (const std::string &name : {a, b, c})
        deps_add_dep(set, name.c_str());
    // At width 40, "t.o: " plus a 30-character name reaches 35, and one more name would go past
    // 40, so each later name starts a new line after " \".
    EXPECT_EQ(rule(false, 40), "t.o: " + a + " \\\n " + b + " \\\n " + c + "\n");
    // Widths below 34 count as 34; 0 never wraps.
    EXPECT_EQ(rule(false, 10), rule(false, 34));
    EXPECT_EQ(rule(false, 0), "t.o: " + a + " " + b + " " + c + "\n");
}

TEST_F(DepsSet, NothingWithoutDependencies)
{
    deps_note_target(set, "t.o", true);
    // With no dependencies nothing is written, not even the target.
    EXPECT_EQ(rule(true, 72), "");
}

TEST_F(DepsSet, PhonyRulesForEveryDependencyButTheMainFile)
{
    deps_note_default_target(set, "m.c");
    for (const char *name : {"m.c", "a b.h", "c.h"})
        deps_add_dep(set, name);
    // The first dependency, the main file, gets no phony rule; each header gets one.
    EXPECT_EQ(rule(true, 72), "m.o: m.c a\\ b.h c.h\na\\ b.h:\nc.h:\n");
}

TEST_F(DepsSet, EachNameOnceAsFirstSpelled)
{
    deps_note_default_target(set, "m.c");
    for (const char *name : {"m.c", "sub/e.h", "./sub/e.h", "sub/p.h", "sub/e.h", "sub/E.h"})
        deps_add_dep(set, name);
    // ./sub/e.h trims to sub/e.h and is dropped as a repeat, while sub/E.h stays, so names are
    // matched with case.
    EXPECT_EQ(rule(false, 0), "m.o: m.c sub/e.h sub/p.h sub/E.h\n");
}

TEST_F(DepsSet, PhonyRuleForTheFirstHeaderWhenTheMainFileIsLeftOut)
{
    deps_note_default_target(set, "m.c");
    for (const char *name : {"a.h", "c.h"})
        deps_add_dep(set, name);
    // When m.c is not among the dependencies, a.h comes first and still gets its phony rule.
    EXPECT_EQ(rule(true, 72), "m.o: a.h c.h\na.h:\nc.h:\n");
}

TEST(DepsAddDep, EmptyNameIsAnInternalError)
{
    dependency_set *set = deps_new_set();
    // An empty name aborts with a message that names deps_add_dep.
    EXPECT_DEATH(deps_add_dep(set, ""), "deps_add_dep");
    deps_delete_set(set);
}

namespace {

struct DepsSaved : DepsSet {
    std::FILE *file = tmpfile();
    ~DepsSaved() override { fclose(file); }

    // Writes 32-bit words in host byte order, then raw bytes, and rewinds so the file can be read
    // back.
    void write_words(const std::vector<uint32_t> &words, const std::string &tail = "")
    {
        for (uint32_t w : words)
            fwrite(&w, 4, 1, file);
        fwrite(tail.data(), 1, tail.size(), file);
        rewind(file);
    }
};

}  // namespace

TEST_F(DepsSaved, RoundTrip)
{
    deps_add_dep(set, "abc");
    deps_add_dep(set, "def");
    // The layout is a count, then each name's length followed by its bytes: 4 + (4 + 3) * 2 = 18.
    ASSERT_EQ(deps_serialize(set, file), 0);
    EXPECT_EQ(ftell(file), 18);
    rewind(file);
    dependency_set *back = deps_new_set();
    // The entry equal to the third argument, "def", is skipped, so only abc is loaded.
    ASSERT_EQ(deps_deserialize(back, file, "def"), 0);
    ASSERT_EQ(back->dep_count, 1u);
    EXPECT_STREQ(back->deps[0], "abc");
    rewind(file);
    ASSERT_EQ(deps_deserialize(back, file, nullptr), 0);
    EXPECT_EQ(back->dep_count, 1u);
    deps_delete_set(back);
}

TEST_F(DepsSaved, WriteFailure)
{
    deps_add_dep(set, "abc");
    std::FILE *read_only = fopen("/dev/null", "r");
    // Writing to a stream opened only for reading fails, which gives -1.
    EXPECT_EQ(deps_serialize(set, read_only), -1);
    fclose(read_only);
}

TEST_F(DepsSaved, ReadsAreBoundedByTheFile)
{
    struct {
        std::vector<uint32_t> words;
        std::string tail;
    } bad[] = {
        {{}, "ab"},                 // short count
        {{0x40000000u}, ""},        // a count the file cannot hold
        {{1, 0xFFFFFFF0u}, "abc"},  // a length the file cannot hold
        {{2, 3}, "abc"},            // a missing second entry
        {{1, 4}, "abc"},            // a short name
        {{1, 0}, ""},               // an empty name
    };
    for (const auto &c : bad) {
        std::FILE *f = tmpfile();
        for (uint32_t w : c.words)
            fwrite(&w, 4, 1, f);
        fwrite(c.tail.data(), 1, c.tail.size(), f);
        rewind(f);
        EXPECT_EQ(deps_deserialize(set, f, "self"), -1) << c.words.size() << " " << c.tail;
        fclose(f);
    }
    // Even the case whose first entry, abc, is complete adds nothing, so a bad file leaves the set
    // unchanged.
    EXPECT_EQ(set->dep_count, 0u);
}

// make reads the written rule back: names with blanks, '#' and '$' are the
// files' own names, a newer header makes the target out of date, and with
// phony rules a deleted header is no error.
TEST(DepsMake, MakeReadsTheRuleBack)
{
    orv::test::scratch_dir scratch("orv-deps-");
    const std::string &dir = scratch.path();
    // The folder's name is quoted for the shell, which runs make and touch.
    const std::string quoted = "'" + dir + "'";
    std::vector<std::string> headers = {"a b.h", "h#1.h", "d$ollar.h", "tab\there.h"};
    dependency_set *set = deps_new_set();
    deps_note_default_target(set, "main.c");
    deps_add_dep(set, "main.c");
    for (const std::string &name : headers)
        deps_add_dep(set, name.c_str());
    std::FILE *rule = fopen((dir + "/deps.mk").c_str(), "w");
    // Phony rules at width 34 make the rule wrap, so make must follow the continuation lines.
    deps_emit_rule(set, rule, true, 34);
    fclose(rule);
    deps_delete_set(set);

    std::ofstream(dir + "/Makefile") << "include deps.mk\nmain.o:\n\ttouch $@\n";
    auto make = [&](const std::string &args) {
        return std::system(("cd " + quoted + " && make -s " + args + " >/dev/null 2>&1").c_str());
    };
    for (const std::string &name : headers)
        std::ofstream(dir + "/" + name);
    std::ofstream(dir + "/main.c");
    // Every file gets an old time and main.o then gets the current one, so make -q reports main.o
    // as up to date.
    ASSERT_EQ(
        std::system(
            ("touch -d '2000-01-01' " + quoted + "/* && touch " + quoted + "/main.o").c_str()),
        0);
    EXPECT_EQ(make("-q main.o"), 0) << "up to date";
    // For each header, main.o is made older than the header; make -q must see it out of date, make
    // runs the touch recipe, and then it is current again before the header is made old once more.
    for (const std::string &name : headers) {
        ASSERT_EQ(std::system(("touch -d '2001-01-01' " + quoted + "/main.o").c_str()), 0);
        ASSERT_EQ(std::system(("touch -d '2002-01-01' " + quoted + "/'" + name + "'").c_str()), 0);
        EXPECT_NE(make("-q main.o"), 0) << name << " is newer";
        EXPECT_EQ(make("main.o"), 0);
        EXPECT_EQ(make("-q main.o"), 0) << name;
        ASSERT_EQ(std::system(("touch -d '2000-01-01' " + quoted + "/'" + name + "'").c_str()), 0);
    }
    // Because h#1.h has a phony rule, make still builds main.o after the header is removed.
    ASSERT_EQ(unlink((dir + "/h#1.h").c_str()), 0);
    EXPECT_EQ(make("main.o"), 0) << "a deleted header with a phony rule";
}
