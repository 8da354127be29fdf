/*
 * Exercises a POSIX-style regular expression engine in namespace orv, both through regcomp,
 * regexec, regerror and regfree and through lower-level entry points for compiling, matching,
 * searching two-segment texts, building fastmaps and keeping a static pattern. Table-driven tests
 * pass each case through run, which compiles, executes and turns the offsets into a string, so
 * each expectation is a string comparison. Other tests check compiled programs byte by byte,
 * bracket-list bitmaps, and the program-size, failure-stack and work limits. Tests that change
 * process-wide settings (the syntax bits and regex_memo_work_per_byte) restore them before
 * returning.
 */
#include "support/regex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/regex_internal.h"

// GoogleTest brings in the C library's <regex.h>; inside namespace orv the
// engine's own names are found first.
namespace orv {
namespace {

// Short name so the tables below stay readable; combined with other cflags, as in E | REG_NEWLINE.
constexpr int E = REG_EXTENDED;

// The match and group offsets of regexec as "so,eo;so,eo;...", "nomatch" or
// "gave up".
std::string run(const char *pattern, int cflags, const std::string &subject, int eflags = 0)
{
    // Left uninitialised on purpose: CompileErrors shows that a failed regcomp itself leaves
    // program, fastmap and case_fold_table null.
    regex_t re;
    // On failure the function returns at once without regfree, since a failed compilation keeps
    // nothing; the code appears in the text, e.g. "compile error 11" for "[z-a]", where 11 is
    // REG_ERANGE ("Invalid range end" is the twelfth message in ErrorMessages).
    int rc = regcomp(&re, pattern, cflags);
    if (rc != 0)
        return "compile error " + std::to_string(rc);
    // One slot for the whole match plus one per group, so every group's offsets are reported; a
    // group that took no part shows as -1,-1.
    std::vector<regmatch_t> m(re.re_nsub + 1);
    std::string result;
    rc = regexec(&re, subject.c_str(), m.size(), m.data(), eflags);
    if (rc != 0) {
        // Any other nonzero code shows as "?", so an unexpected error never looks like a match.
        result = rc == REG_NOMATCH ? "nomatch" : rc == REG_ESPACE ? "gave up" : "?";
    } else {
        // Slot 0 comes first, e.g. "0,5;2,4" for "\(ab\)*c" on "ababc": the whole match, then the
        // last pass of group 1.
        for (const regmatch_t &r : m) {
            if (!result.empty())
                result += ';';
            result += std::to_string(r.rm_so) + ',' + std::to_string(r.rm_eo);
        }
    }
    regfree(&re);
    return result;
}

// One regexec case: the pattern, its cflags, the subject, its eflags (REG_NOTBOL, REG_NOTEOL) and
// the string run is expected to return; expected is nullptr where a test compares two runs
// instead.
struct match_case {
    const char *pattern;
    int cflags;
    const char *subject;
    int eflags;
    const char *expected;
};

// Also fed to RememberingExploredStatesKeepsTheAnswers, so every entry here is run again with
// memoisation on and off and must give the same string both times.
const match_case match_cases[] = {
    // Literals, dot, repetitions in basic syntax.
    {"abc", 0, "xabcy", 0, "1,4"},
    {"a*", 0, "aaa", 0, "0,3"},
    {"a*", 0, "baaa", 0, "0,0"},
    {"ab*c", 0, "abbbc", 0, "0,5"},
    {"a\\+", 0, "caaa", 0, "1,4"},
    {"a\\?b", 0, "xb", 0, "1,2"},
    {"a+?", 0, "a+?", 0, "0,3"},
    {"a**", 0, "aaa", 0, "0,3"},
    {"^*ab", 0, "*ab", 0, "0,3"},
    {"*a", 0, "x*a", 0, "1,3"},
    {"\\(*a\\)", 0, "*a", 0, "0,2;0,2"},
    {"a.c", 0, "a\nc", 0, "0,3"},
    {"\\n", 0, "n", 0, "0,1"},
    {"a|b", 0, "a|b", 0, "0,3"},
    {"a\\|b", 0, "b", 0, "0,1"},
    {"a\\{2,3\\}", 0, "aaaa", 0, "0,3"},
    {"a\\{2\\}", 0, "a", 0, "nomatch"},
    {"a{2}", 0, "a{2}", 0, "0,4"},
    // Groups and back references.
    {"\\(ab\\)*c", 0, "ababc", 0, "0,5;2,4"},
    {"\\(a\\)\\1", 0, "xaa", 0, "1,3;1,2"},
    {"\\(a*\\)b\\1", 0, "aabaa", 0, "0,5;0,2"},
    {"\\(a*\\)b\\1", 0, "aaba", 0, "1,4;1,2"},
    {"\\(a\\1\\)", 0, "a1", 0, "0,2;0,2"},
    {"(a)", 0, "(a)", 0, "0,3"},
    // Anchors.
    {"\\(^a\\)", 0, "ab", 0, "0,1;0,1"},
    {"x\\|^a", 0, "ab", 0, "0,1"},
    {"a^b", 0, "a^b", 0, "0,3"},
    {"a$b", 0, "a$b", 0, "0,3"},
    {"\\(a$\\)", 0, "ba", 0, "1,2;1,2"},
    {"ab$", 0, "abab", 0, "2,4"},
    {"^b", 0, "a\nb", 0, "nomatch"},
    {"^b", REG_NEWLINE, "a\nb", 0, "2,3"},
    {"a$", REG_NEWLINE, "a\nb", 0, "0,1"},
    {"a.c", REG_NEWLINE, "a\nc", 0, "nomatch"},
    {"a.*\nb", REG_NEWLINE, "ax\nay\nb", 0, "3,7"},
    // Positions whose byte cannot begin a match are not tried.
    {"(()?$+)c{2,4}", E | REG_NEWLINE, "ab\n\n", 0, "nomatch"},
    {"(.*)c(.*)", E, "abcde", 0, "0,5;0,2;3,5"},
    {"(wee|week)(knights|night)", E, "weeknights", 0, "0,10;0,3;3,10"},
    {"(a*)(b|abc)", E, "abc", 0, "0,3;0,0;0,3"},
    {"[^a]", REG_NEWLINE, "\nb", 0, "1,2"},
    {"[^a]", 0, "\nb", 0, "0,1"},
    {"^a", 0, "abc", REG_NOTBOL, "nomatch"},
    {"c$", 0, "abc", REG_NOTEOL, "nomatch"},
    {"^b", REG_NEWLINE, "b\nb", REG_NOTBOL, "2,3"},
    {"\\`a", 0, "ba", 0, "nomatch"},
    {"a\\'", 0, "ab", 0, "nomatch"},
    {"a\\'", 0, "ba", 0, "1,2"},
    {"^$", E, "", 0, "0,0"},
    {"$", E, "abc", 0, "3,3"},
    // Bracket expressions.
    {"[[:digit:]]\\+", 0, "ab123c", 0, "2,5"},
    {"[[:alpha:]]*", 0, "ab1", 0, "0,2"},
    {"[[:space:][:punct:]]*", 0, " ,;x", 0, "0,3"},
    {"[^a-c]", 0, "abcd", 0, "3,4"},
    {"[]a]*", 0, "]a]b", 0, "0,3"},
    {"[^]a]", 0, "]ab", 0, "2,3"},
    {"[a-]*", 0, "a-a", 0, "0,3"},
    {"[--/]*", 0, "-./0", 0, "0,3"},
    {"[[.a.]-c]*", 0, "abcd", 0, "0,3"},
    {"[[=a=]]", 0, "ba", 0, "1,2"},
    {"[[==]]*", 0, "=]]", 0, "0,3"},
    {"[\\]", 0, "\\", 0, "0,1"},
    {"[z-a]", 0, "a", 0, "compile error 11"},
    // Word operators.
    {"\\bfoo\\b", 0, "a foo b", 0, "2,5"},
    {"\\<foo\\>", 0, "foobar foo", 0, "7,10"},
    {"\\Boo", 0, "foo", 0, "1,3"},
    {"\\w\\+", 0, "  ab_1 ", 0, "2,6"},
    {"\\W\\W", 0, "a b..", 0, "3,5"},
    // Case folding.
    {"ABC", REG_ICASE, "xabc", 0, "1,4"},
    {"abc", REG_ICASE, "xABC", 0, "1,4"},
    {"[A-C]*", REG_ICASE, "abCd", 0, "0,3"},
    {"\\(A\\)\\1", REG_ICASE, "aA", 0, "0,2;0,1"},
    {"[[:upper:]]", REG_ICASE, "1a", 0, "1,2"},
    {"x\\W", REG_ICASE, "xa x!", 0, "3,5"},
    // Extended syntax.
    {"a|b|c", E, "xc", 0, "1,2"},
    {"(a|ab)(c|bcd)(d*)", E, "abcd", 0, "0,4;0,1;1,4;4,4"},
    {"a+", E, "baaa", 0, "1,4"},
    {"a?b", E, "ab", 0, "0,2"},
    {"(ab)+", E, "xababy", 0, "1,5;3,5"},
    {"(a|b)*c", E, "ababc", 0, "0,5;3,4"},
    {"a{2,3}", E, "aaaa", 0, "0,3"},
    {"a{2,}", E, "aaaaa", 0, "0,5"},
    {"a{0}b", E, "ab", 0, "1,2"},
    {"(a){0}b", E, "ab", 0, "1,2;-1,-1"},
    {"x(a|b){1,2}y", E, "xaby", 0, "0,4;2,3"},
    {"a)", E, "a)", 0, "0,2"},
    {"a|b)", E, "a", 0, "0,1"},
    {"()", E, "x", 0, "0,0;0,0"},
    {"\\b|", E, "ab", 0, "0,0"},
    {"(\\<|x)+y", E, "ay xy", 0, "3,5;3,4"},
    {"x*", E, "", 0, "0,0"},
    {"a\\|b", E, "a|b", 0, "0,3"},
    {"\\(a\\)", E, "(a)", 0, "0,3"},
    {"(a)|b", E, "b", 0, "0,1;-1,-1"},
    {"(a)(b)?", E, "a", 0, "0,1;0,1;-1,-1"},
    {"^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", E, "10.3.0", 0, "0,6;0,2;4,6;5,6"},
    // Interval counters are restored when the matcher backtracks.
    {"((..)|(.)){3}", E, "aa", 0, "nomatch"},
    {"((..)|(.)){3}", E, "aaa", 0, "0,3;2,3;-1,-1;2,3"},
    {"(a|ab){2}c", E, "abac", 0, "0,4;2,3"},
    {"(a|ab){2}c", E, "aabc", 0, "0,4;1,3"},
    // Loops whose pass matches nothing end instead of running for ever.
    {"\\(\\)\\1*", 0, "x", 0, "0,0;0,0"},
    {"\\(\\)\\1*x", 0, "x", 0, "0,1;0,0"},
    {"a{0}*", E, "x", 0, "0,0"},
    {"a{0,1}*b", E, "aab", 0, "0,3"},
    {"(a*)*", E, "b", 0, "0,0;0,0"},
    // A repeated interval goes on after the interval's last pass.
    {"xa{1,2}*y", E, "xay", 0, "0,3"},
    {"b{1,2}+", E, "cacb", 0, "3,4"},
    {"b{1,2}*", E, "bbb", 0, "0,3"},
    {"a{1,2}{2}", E, "aaa", 0, "0,3"},
    {"a\\{1,2\\}*y", 0, "aaay", 0, "0,4"},
    {"a*{0,}b", E, "aab", 0, "0,3"},
    {"a{0,1}{0,}b", E, "aaab", 0, "0,4"},
    {"a{0,2}{2,}", E, "aaaaa", 0, "0,5"},
    {"a*{1,2}*", E, "b", 0, "0,0"},
    {"a*{1,2}*c", E, "aac", 0, "0,3"},
    {"x(a|){0,}*", E, "xaab", 0, "0,3;2,3"},
    {"(a*)+{0,}x", E, "bbaaxaab", 0, "2,5;2,4"},
};

// All entries run inside one test, so the streamed message names the failing pattern, flags and
// subject.
TEST(Regex, MatchTable)
{
    for (const match_case &c : match_cases)
        EXPECT_EQ(run(c.pattern, c.cflags, c.subject, c.eflags), c.expected)
            << "pattern \"" << c.pattern << "\" flags " << c.cflags << " subject \"" << c.subject
            << "\" eflags " << c.eflags;
}

// A pattern, the cflags it is compiled with, and the REG_* code regcomp must return.
struct error_case {
    const char *pattern;
    int cflags;
    int expected;
};

// Several patterns appear under both basic and extended syntax, e.g. "[z-a]", to show each syntax
// reports the same code.
const error_case error_cases[] = {
    {"a\\", 0, REG_EESCAPE},      {"a\\", E, REG_EESCAPE},        {"a\\*\\", 0, REG_EESCAPE},
    {"a*\\", 0, REG_EESCAPE},     {"\\(a", 0, REG_EPAREN},        {"(a", E, REG_EPAREN},
    {"a\\)", 0, REG_EPAREN},  // "Unmatched ) or \)" is reported as REG_EPAREN
    {"[a", 0, REG_EBRACK},        {"[", 0, REG_EBRACK},           {"[^", E, REG_EBRACK},
    {"[[:alpha", 0, REG_EBRACK},  {"[[:", 0, REG_EBRACK},         {"[[:alpha:]", 0, REG_EBRACK},
    {"[[.a.]", 0, REG_EBRACK},    {"[[:foo:]]", 0, REG_ECTYPE},   {"[[:alphabet:]]", 0, REG_ECTYPE},
    {"[[::]]", 0, REG_ECTYPE},    {"[[=ab=]]", 0, REG_ECOLLATE},  {"[[.ab.]]", 0, REG_ECOLLATE},
    {"[z-a]", 0, REG_ERANGE},     {"[z-a]", E, REG_ERANGE},       {"[[:alpha:]-z]", 0, REG_ERANGE},
    {"[[=a=]-z]", 0, REG_ERANGE}, {"[a-c-e]", 0, REG_ERANGE},     {"[a-", 0, REG_ERANGE},
    {"a{3", E, REG_EBRACE},       {"a\\{3", 0, REG_EBRACE},       {"a{", E, REG_EBRACE},
    {"a{,3}", E, REG_BADBR},      {"a{40000}", E, REG_BADBR},     {"a{3,2}", E, REG_BADBR},
    {"a{1a}", E, REG_BADBR},      {"a\\{1,2}", 0, REG_BADBR},     {"*a", E, REG_BADRPT},
    {"a|*b", E, REG_BADRPT},      {"(*a)", E, REG_BADRPT},        {"^*", E, REG_BADRPT},
    {"{1}a", E, REG_BADRPT},      {"\\(a\\)\\2", 0, REG_ESUBREG}, {"\\1", 0, REG_ESUBREG},
    {"(a)\\2", E, REG_ESUBREG},
};

// Besides the code, each failure must leave no program, fastmap or case-fold table behind, so run
// and callers may skip regfree after an error.
TEST(Regex, CompileErrors)
{
    for (const error_case &c : error_cases) {
        regex_t re;
        EXPECT_EQ(regcomp(&re, c.pattern, c.cflags), c.expected)
            << "pattern \"" << c.pattern << "\"";
        // Nothing of a failed compilation is kept.
        EXPECT_EQ(re.program, nullptr);
        EXPECT_EQ(re.fastmap, nullptr);
        EXPECT_EQ(re.case_fold_table, nullptr);
    }
}

// Program-size limit: five thousand bracket lists in a row are too big, and so is a starred group
// whose body is too long for its backward jump.
TEST(Regex, ProgramTooBig)
{
    std::string pattern;
    for (int i = 0; i < 5000; i++)
        pattern += "[a]";
    regex_t re;
    // re is reused uninitialised for the second compile; each call is expected to fail with
    // REG_TOO_BIG and keep nothing.
    EXPECT_EQ(regcomp(&re, pattern.c_str(), 0), REG_TOO_BIG);
    // A loop around a body longer than a 16-bit jump can span.
    std::string loop = "\\(" + std::string(4000, 'x');
    for (int i = 0; i < 2500; i++)
        loop += "[a]";
    loop += "\\)*";
    EXPECT_EQ(regcomp(&re, loop.c_str(), 0), REG_TOO_BIG);
}

TEST(Regex, ErrorMessages)
{
    // Indexed by error code: REG_* values 0 to 16 must map to these texts in this order.
    const char *const texts[] = {"Success",
                                 "No match",
                                 "Invalid regular expression",
                                 "Invalid collation character",
                                 "Invalid character class name",
                                 "Trailing backslash",
                                 "Invalid back reference",
                                 "Unmatched [ or [^",
                                 "Unmatched ( or \\(",
                                 "Unmatched \\{",
                                 "Invalid content of \\{\\}",
                                 "Invalid range end",
                                 "Memory exhausted",
                                 "Invalid preceding regular expression",
                                 "Premature end of regular expression",
                                 "Regular expression too big",
                                 "Unmatched ) or \\)"};
    for (int code = 0; code <= 16; code++) {
        char buffer[64];
        // The return value is the size the full message needs, including its terminating NUL.
        EXPECT_EQ(orv::regerror(code, nullptr, buffer, sizeof buffer),
                  std::strlen(texts[code]) + 1);
        EXPECT_STREQ(buffer, texts[code]);
    }
    char small[8] = "xxxxxxx";
    // A short buffer gets a truncated, NUL-terminated message: "No match" needs 9 bytes, and with
    // 5 only "No m" plus the NUL is written.
    EXPECT_EQ(orv::regerror(REG_NOMATCH, nullptr, small, 5), 9u);
    EXPECT_STREQ(small, "No m");
    char untouched[4] = "abc";
    // A zero size writes nothing but still reports 27, the 26 characters of "Invalid regular
    // expression" plus the NUL.
    EXPECT_EQ(orv::regerror(REG_BADPAT, nullptr, untouched, 0), 27u);
    EXPECT_STREQ(untouched, "abc");
    // 17 lies past the last code, and regerror is expected to end the process rather than return.
    EXPECT_DEATH(orv::regerror(17, nullptr, small, sizeof small), "");
}

TEST(Regex, VersionPattern)
{
    regex_t re;
    // REG_NOSUB still counts the groups (three here) but regexec is then called with no match
    // array at all.
    ASSERT_EQ(regcomp(&re, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", REG_EXTENDED | REG_NOSUB), 0);
    EXPECT_EQ(re.re_nsub, 3u);
    for (const char *good : {"10.3.0", "0", "1.0.22"})
        EXPECT_EQ(regexec(&re, good, 0, nullptr, 0), 0) << good;
    // Each rejected string breaks one rule: a leading zero, an empty component, an empty text or a
    // zero-led part after a dot.
    for (const char *bad : {"01", "1.", ".1", "1..2", "", "1.02"})
        EXPECT_EQ(regexec(&re, bad, 0, nullptr, 0), REG_NOMATCH) << bad;
    regfree(&re);
}

// Compiles with explicit syntax bits through regex_compile_internal and returns a copy of the
// program bytes. With error given the code is only stored; without it, a failure is reported as a
// test failure. On failure the copy is empty.
std::vector<unsigned char> compile(const char *pattern, uint32_t syntax, int *error = nullptr)
{
    // Zero-initialised because this path does not go through regcomp, so the record starts with no
    // program.
    regex_t re = {};
    int rc = regex_compile_internal(pattern, std::strlen(pattern), syntax, &re);
    if (error)
        *error = rc;
    else
        EXPECT_EQ(rc, 0) << pattern;
    // The bytes are copied before regfree releases the record's program.
    std::vector<unsigned char> program(re.program, re.program + (rc ? 0 : re.program_length));
    regfree(&re);
    return program;
}

using bytes = std::vector<unsigned char>;

// Jump offsets are 16-bit little endian and count from the byte after the offset field. In "ab*"
// the try_jump's field ends at 6, so it jumps to 6+6=12, the program end, and
// maybe_drop_try_jump's 0xfff7 (-9) goes from 12 back to 3, the try_jump.
TEST(Regex, ProgramShapes)
{
    // A repetition applies to the last character alone.
    EXPECT_EQ(compile("ab*", SYNTAX_POSIX_BASIC),
              (bytes{op_literal, 1, 'a', op_try_jump, 6, 0, op_literal, 1, 'b',
                     op_maybe_drop_try_jump, 0xf7, 0xff}));
    // "a+" enters its body first: the dummy try_jump's field ends at 3 and jumps 3 bytes to the
    // literal at 6, skipping the try_jump at 3 that the loop returns to.
    EXPECT_EQ(compile("a+", SYNTAX_POSIX_EXTENDED),
              (bytes{op_dummy_try_jump, 3, 0, op_try_jump, 6, 0, op_literal, 1, 'a',
                     op_maybe_drop_try_jump, 0xf7, 0xff}));
    // Only one try_jump, whose target 3+3=6 is the program end, so the literal may be skipped
    // once.
    EXPECT_EQ(compile("a?", SYNTAX_POSIX_EXTENDED), (bytes{op_try_jump, 3, 0, op_literal, 1, 'a'}));
    // ".*" before a newline keeps one failure point without a position.
    EXPECT_EQ(
        compile(".*\n", SYNTAX_POSIX_BASIC & ~SYNTAX_DOT_NEWLINE),
        (bytes{op_try_jump_keep_pos, 4, 0, op_any, op_jump, 0xfc, 0xff, op_literal, 1, '\n'}));
    // set_count at 0 reaches 3+18=21, the counter operand of count_jump, and the set_count at 5
    // reaches 8+5=13, the counter of count_try; count_try exits to 13+10=23, the end, and
    // count_jump returns 21-11=10 to count_try. The counters live inside the program bytes.
    EXPECT_EQ(compile("a{2,3}", SYNTAX_POSIX_EXTENDED), (bytes{op_set_count,
                                                               18,
                                                               0,
                                                               2,
                                                               0,
                                                               op_set_count,
                                                               5,
                                                               0,
                                                               2,
                                                               0,
                                                               op_count_try,
                                                               10,
                                                               0,
                                                               2,
                                                               0,
                                                               op_literal,
                                                               1,
                                                               'a',
                                                               op_count_jump,
                                                               0xf5,
                                                               0xff,
                                                               2,
                                                               0}));
    // One pass: set_count points 3+5=8 at count_try's counter, and count_try's exit is 8+5=13, the
    // end.
    EXPECT_EQ(compile("a{1}", SYNTAX_POSIX_EXTENDED),
              (bytes{op_set_count, 5, 0, 1, 0, op_count_try, 5, 0, 1, 0, op_literal, 1, 'a'}));
    // Zero passes compile to a jump over the literal: 3+3=6, the program end.
    EXPECT_EQ(compile("a{0}", SYNTAX_POSIX_EXTENDED), (bytes{op_jump, 3, 0, op_literal, 1, 'a'}));
    // Both exit jumps of a|b|c lead past "c": the first through the second.
    EXPECT_EQ(compile("a|b|c", SYNTAX_POSIX_EXTENDED),
              (bytes{op_try_jump, 6, 0,  op_literal, 1, 'a', op_alt_exit_jump, 6, 0,
                     op_try_jump, 6, 0,  op_literal, 1, 'b', op_alt_exit_jump, 3, 0,
                     op_literal,  1, 'c'}));
    // With two alternatives the exit jump lands straight on the end: 9+3=12.
    EXPECT_EQ(
        compile("a|b", SYNTAX_POSIX_EXTENDED),
        (bytes{op_try_jump, 6, 0, op_literal, 1, 'a', op_alt_exit_jump, 3, 0, op_literal, 1, 'b'}));
    // Inside a group the alternation ends with push_dummy_try before the group closes.
    EXPECT_EQ(compile("(a|b)", SYNTAX_POSIX_EXTENDED),
              (bytes{op_group_open, 1, 0, op_try_jump, 6, 0, op_literal, 1, 'a', op_alt_exit_jump,
                     3, 0, op_literal, 1, 'b', op_push_dummy_try, op_group_close, 1, 0}));
    // The second operand byte of group_open and group_close is 2 for group 1, which here contains
    // groups 2 and 3, and 0 for the groups that contain none.
    EXPECT_EQ(compile("((a)(b))", SYNTAX_POSIX_EXTENDED),
              (bytes{op_group_open,  1, 2, op_group_open,  2, 0, op_literal, 1, 'a',
                     op_group_close, 2, 0, op_group_open,  3, 0, op_literal, 1, 'b',
                     op_group_close, 3, 0, op_group_close, 1, 2}));
    EXPECT_EQ(
        compile("\\(a\\)\\1", SYNTAX_POSIX_BASIC),
        (bytes{op_group_open, 1, 0, op_literal, 1, 'a', op_group_close, 1, 0, op_backref, 1}));
    // Each of the four anchors compiles to its own one-byte opcode, with no operands.
    EXPECT_EQ(compile("^\\`\\'$", SYNTAX_POSIX_BASIC),
              (bytes{op_line_start, op_text_start, op_text_end, op_line_end}));
    // With SYNTAX_BAD_INTERVAL_LITERAL the malformed interval "\{1,2}" is taken as text and merged
    // with 'a' into one six-byte literal.
    EXPECT_EQ(compile("a\\{1,2}", SYNTAX_POSIX_BASIC | SYNTAX_BAD_INTERVAL_LITERAL),
              (bytes{op_literal, 6, 'a', '{', '1', ',', '2', '}'}));
    // SYNTAX_FIRST_MATCH appends op_accept so the match ends at the first success.
    EXPECT_EQ(compile("a", SYNTAX_POSIX_BASIC | SYNTAX_FIRST_MATCH),
              (bytes{op_literal, 1, 'a', op_accept}));
}

// A literal's length is one byte: 255 characters fit in one op_literal (2+255=257 bytes), while
// 256 need a second op_literal holding one byte (257+3=260).
TEST(Regex, LiteralRuns)
{
    std::string run255(255, 'x');
    bytes program = compile(run255.c_str(), SYNTAX_POSIX_BASIC);
    ASSERT_EQ(program.size(), 257u);
    EXPECT_EQ(program[0], op_literal);
    EXPECT_EQ(program[1], 255);
    std::string run256(256, 'x');
    program = compile(run256.c_str(), SYNTAX_POSIX_BASIC);
    ASSERT_EQ(program.size(), 260u);
    EXPECT_EQ(program[257], op_literal);
    EXPECT_EQ(program[258], 1);
}

// The bitmap of the one bracket list of PATTERN.
bytes list_bits(const char *pattern, uint32_t syntax = SYNTAX_POSIX_BASIC)
{
    bytes program = compile(pattern, syntax);
    // The bitmap ends at its last nonzero byte: for "[]a]", 'a' is 97 and lies in byte 12, so the
    // length byte is 13.
    EXPECT_TRUE(program.size() >= 2 && program.size() == 2u + program[1]) << pattern;
    return bytes(program.begin() + 2, program.end());
}

// Builds the expected bitmap in the same shape, bit c%8 of byte c/8, grown only as far as the
// highest member.
bytes bits_of(std::initializer_list<int> members)
{
    bytes bitmap;
    for (int c : members) {
        if (bitmap.size() <= static_cast<size_t>(c / 8))
            bitmap.resize(c / 8 + 1);
        bitmap[c / 8] |= static_cast<unsigned char>(1 << (c % 8));
    }
    return bitmap;
}

TEST(Regex, BracketLists)
{
    // A ']' first in the list is a member, not the close.
    EXPECT_EQ(list_bits("[]a]"), bits_of({']', 'a'}));
    // A leading '^' changes the opcode to op_not_set while the bitmap still lists the members, ']'
    // and 'a'.
    EXPECT_EQ(compile("[^]a]", SYNTAX_POSIX_BASIC)[0], op_not_set);
    EXPECT_EQ(list_bits("[^]a]"), bits_of({']', 'a'}));
    EXPECT_EQ(list_bits("[a-]"), bits_of({'a', '-'}));
    // With empty ranges allowed, "[z-a]" compiles to an empty bitmap instead of REG_ERANGE.
    EXPECT_EQ(list_bits("[z-a]", SYNTAX_POSIX_BASIC & ~SYNTAX_NO_EMPTY_RANGES), bytes{});
    // The second '-' follows a finished range, so here it adds nothing, leaving a to c.
    EXPECT_EQ(list_bits("[a-c-e]", SYNTAX_POSIX_BASIC & ~SYNTAX_NO_EMPTY_RANGES),
              bits_of({'a', 'b', 'c'}));
    EXPECT_EQ(list_bits("[[:xdigit:]]"),
              bits_of({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                       'B', 'C', 'D', 'E', 'F', 'a', 'b', 'c', 'd', 'e', 'f'}));
    EXPECT_EQ(list_bits("[[:blank:]]"), bits_of({' ', '\t'}));
    EXPECT_EQ(list_bits("[[.-.]]"), bits_of({'-'}));
    // An equivalence class that never closes leaves "[=" as two ordinary members.
    EXPECT_EQ(list_bits("[[=a]"), bits_of({'[', '=', 'a'}));
    EXPECT_EQ(list_bits("[[:a]", SYNTAX_POSIX_BASIC & ~SYNTAX_CLASS_BRACKETS),
              bits_of({'[', ':', 'a'}));
    // SYNTAX_LIST_ESCAPES makes a backslash in a list quote the next byte.
    EXPECT_EQ(list_bits("[\\]]", SYNTAX_POSIX_BASIC | SYNTAX_LIST_ESCAPES), bits_of({']'}));
    // Byte 128 to byte 255.
    bytes high = list_bits("[\x80-\xff]");
    // Bytes 128 to 255 fill bitmap bytes 16 to 31, so the first 16 must be zero and the rest 0xff.
    ASSERT_EQ(high.size(), 32u);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(high[i], i < 16 ? 0 : 0xff);
    // A non-matching list leaves out the newline with REG_NEWLINE.
    EXPECT_EQ(list_bits("[^a]", SYNTAX_POSIX_BASIC | SYNTAX_NOT_LIST_NEWLINE),
              bits_of({'\n', 'a'}));
}

// With REG_ICASE the literal is folded at compile time, so only the lower-case bytes remain in the
// program.
TEST(Regex, CaseFoldedPatternIsStoredInLowerCase)
{
    regex_t re;
    ASSERT_EQ(regcomp(&re, "ABC", REG_ICASE), 0);
    EXPECT_EQ(bytes(re.program, re.program + re.program_length),
              (bytes{op_literal, 3, 'a', 'b', 'c'}));
    regfree(&re);
}

TEST(Regex, SyntaxBits)
{
    // Cases compiled with chosen syntax bits through regex_compile_pattern and then matched at
    // offset 0.
    struct syntax_case {
        const char *pattern;
        uint32_t syntax;
        std::string subject;
        // -3 marks a case expected to fail compiling, with the message checked instead.
        int expected;  // match length at offset 0, or -1
    };
    const uint32_t ext = SYNTAX_POSIX_EXTENDED;
    const std::string with_nul("a\0b", 3);
    const syntax_case cases[] = {
        {"a|ab", ext, "ab", 2},
        {"a|ab", ext | SYNTAX_FIRST_MATCH, "ab", 1},
        {"a\nb", ext | SYNTAX_NEWLINE_ALT, "b", 1},
        {"a\nb", ext, "b", -1},
        {"a+|b", ext | SYNTAX_LIMITED_OPS, "a+|b", 4},
        {"(a)\\1", ext | SYNTAX_NO_BACKREFS, "a1", 2},
        {"\\w", ext | SYNTAX_NO_ESCAPE_OPS, "w", 1},
        {"a{,3}", ext | SYNTAX_BAD_INTERVAL_LITERAL, "a{,3}", 5},
        {"*a", ext & ~SYNTAX_BAD_LEADING_REPEAT, "a", 1},
        {"{2}a", ext & ~SYNTAX_BAD_LEADING_REPEAT, "a", 1},
        {"a.b", SYNTAX_POSIX_BASIC, with_nul, -1},
        {"a.b", SYNTAX_POSIX_BASIC & ~SYNTAX_DOT_NOT_NUL, with_nul, 3},
        {"a^b", SYNTAX_POSIX_BASIC | SYNTAX_FREE_ANCHORS, "a^b", -1},
        {"a)", ext & ~SYNTAX_LONE_RPAREN_LITERAL, "", -3},
    };
    // The old syntax is kept so it can be restored, since these bits are process-wide and read by
    // regex_compile_pattern.
    uint32_t saved = regex_set_syntax(0);
    for (const syntax_case &c : cases) {
        regex_set_syntax(c.syntax);
        // Zeroed on each pass because regex_compile_pattern is handed a fresh record and regfree
        // runs after every case.
        regex_t re = {};
        const char *message = regex_compile_pattern(c.pattern, std::strlen(c.pattern), &re);
        if (c.expected == -3) {
            EXPECT_STREQ(message, "Unmatched ) or \\)") << c.pattern;
        } else {
            EXPECT_EQ(message, nullptr) << c.pattern;
            EXPECT_EQ(
                regex_match(&re, c.subject.data(), static_cast<int>(c.subject.size()), 0, nullptr),
                c.expected)
                << c.pattern;
        }
        regfree(&re);
    }
    // regex_set_syntax returns the bits it replaces, here those of the last case, while putting
    // the saved bits back.
    EXPECT_EQ(regex_set_syntax(saved), ext & ~SYNTAX_LONE_RPAREN_LITERAL);
}

TEST(Regex, MatchArrays)
{
    regex_t re;
    ASSERT_EQ(regcomp(&re, "a(b)c", REG_EXTENDED), 0);
    // Five slots for a pattern with one group, each set to 77 so untouched slots can be told from
    // written ones.
    regmatch_t m[5];
    for (regmatch_t &r : m)
        r = {77, 77};
    ASSERT_EQ(regexec(&re, "xabc", 5, m, 0), 0);
    EXPECT_EQ(m[0].rm_so, 1);
    EXPECT_EQ(m[0].rm_eo, 4);
    EXPECT_EQ(m[1].rm_so, 2);
    EXPECT_EQ(m[1].rm_eo, 3);
    // Slots past the last group are written as -1,-1 rather than left alone.
    for (int i = 2; i < 5; i++) {
        EXPECT_EQ(m[i].rm_so, -1);
        EXPECT_EQ(m[i].rm_eo, -1);
    }
    // nmatch 0 leaves the array alone.
    for (regmatch_t &r : m)
        r = {77, 77};
    ASSERT_EQ(regexec(&re, "xabc", 0, m, 0), 0);
    EXPECT_EQ(m[0].rm_so, 77);
    regfree(&re);
    // So does REG_NOSUB.
    ASSERT_EQ(regcomp(&re, "a(b)c", REG_EXTENDED | REG_NOSUB), 0);
    ASSERT_EQ(regexec(&re, "xabc", 5, m, 0), 0);
    EXPECT_EQ(m[0].rm_so, 77);
    EXPECT_EQ(m[1].rm_eo, 77);
    EXPECT_EQ(regexec(&re, "xab", 5, m, 0), REG_NOMATCH);
    regfree(&re);
}

TEST(Regex, GroupsAbove255ReportNothing)
{
    // 256 empty groups and then "(a)" give groups 1 to 257.
    std::string pattern;
    for (int i = 0; i < 256; i++)
        pattern += "()";
    pattern += "(a)";
    regex_t re;
    ASSERT_EQ(regcomp(&re, pattern.c_str(), REG_EXTENDED), 0);
    EXPECT_EQ(re.re_nsub, 257u);
    std::vector<regmatch_t> m(258);
    ASSERT_EQ(regexec(&re, "a", m.size(), m.data(), 0), 0);
    EXPECT_EQ(m[0].rm_eo, 1);
    // Group 255 still reports its empty match at 0, while groups 256 and 257 report -1 even though
    // group 257 matched 'a'.
    EXPECT_EQ(m[255].rm_so, 0);
    EXPECT_EQ(m[255].rm_eo, 0);
    EXPECT_EQ(m[256].rm_so, -1);
    EXPECT_EQ(m[257].rm_so, -1);
    regfree(&re);
}

// The interval counters live in the program bytes (see ProgramShapes), so each regexec must set
// them afresh; the same answers in three rounds show that no count is carried over.
TEST(Regex, IntervalCountsAreResetOnEachEntry)
{
    regex_t re;
    ASSERT_EQ(regcomp(&re, "a{2,3}", REG_EXTENDED), 0);
    regmatch_t m[1];
    for (int round = 0; round < 3; round++) {
        ASSERT_EQ(regexec(&re, "aaaa", 1, m, 0), 0);
        EXPECT_EQ(m[0].rm_so, 0);
        EXPECT_EQ(m[0].rm_eo, 3);
        EXPECT_EQ(regexec(&re, "xa", 1, m, 0), REG_NOMATCH);
    }
    regfree(&re);
}

// Cases where a search used to give up and answer "no match": long loops, an
// empty pass of an interval with no upper bound, and patterns with
// exponentially many ways to fail.
struct long_case {
    // Pattern compiled with REG_EXTENDED, subject and the expected string from run.
    const char *pattern;
    std::string subject;
    const char *expected;
};

TEST(Regex, SearchesThatUsedToGiveUp)
{
    // 32768 copies of "ab" give 65536 bytes; sixteen of those give 1048576. With a trailing 'c'
    // the group's last pass is the final 'b', e.g. 65535,65536.
    std::string ab64k;
    for (int i = 0; i < 32 * 1024; i++)
        ab64k += "ab";
    std::string ab1m;
    for (int i = 0; i < 16; i++)
        ab1m += ab64k;
    const long_case cases[] = {
        {"X(.?){0,}Y", "X1234567Y", "0,9;8,8"},
        {"X(.?){1,}Y", "X1234567Y", "0,9;8,8"},
        {"X(.?){7,}Y", "X1234567Y", "0,9;8,8"},
        {"X(.?){8,}Y", "X1234567Y", "0,9;8,8"},
        {"X(.?){0,}Y", "XY", "0,2;1,1"},
        {"(a|b)*c", ab64k + "c", "0,65537;65535,65536"},
        {"(a|b)*c", ab1m + "c", "0,1048577;1048575,1048576"},
        {"(a|b)*c", ab1m, "nomatch"},
        {"(a*)*b", std::string(20, 'a') + "b-", "0,21;0,20"},
        {"(a*)*b", std::string(20, 'a'), "nomatch"},
        {"(a|aa)*c", std::string(25, 'a') + "c-", "0,26;24,25"},
        {"(a|aa)*c", std::string(25, 'a'), "nomatch"},
        {"(x+x+)+y", std::string(20, 'x') + "y-", "0,21;0,20"},
        {"(x+x+)+y", std::string(20, 'x'), "nomatch"},
        {"((a*)*)*b", std::string(40, 'a'), "nomatch"},
        {"((a*)*)*b", std::string(40, 'a') + "b", "0,41;0,40;0,40"},
    };
    for (const long_case &c : cases)
        EXPECT_EQ(run(c.pattern, E, c.subject), c.expected)
            << "pattern \"" << c.pattern << "\" subject of " << c.subject.size() << " bytes";
}

// The memory of explored states changes no answer: every case is searched
// with it from the first step and without it.
TEST(Regex, RememberingExploredStatesKeepsTheAnswers)
{
    const match_case extra_cases[] = {
        {"(a|ab)(bc|c)*d", E, "abcbcd", 0, nullptr},
        {"((a)|b)*(c|a)*", E, "abacab", 0, nullptr},
        {"(a*|b)*c", E, "aabaabx", 0, nullptr},
        {"(x(c)d|xc)e", E, "xce", 0, nullptr},
        {"((a|b)+)?(ab|b)*c", E, "abababc", 0, nullptr},
        {"(a?){2,}b", E, "aaab", 0, nullptr},
        {"((a)|(b)){2,}(c|ab)", E, "abbabab", 0, nullptr},
        {"(.*)(.*)(.*)x", E, "abcabcab", 0, nullptr},
        {"(a|b)*(ab|ba)+", E, "abaabba", 0, nullptr},
        // Failed explorations leave positions in the groups that a later
        // path reports.
        {"(b*c?a{0,2})*[^a]", E, "accbbbacbacba", 0, nullptr},
        {"[^a]((c.)+(.*)*b)", E, "babacbccabab", 0, nullptr},
        {".?(((b.|aa{0,1}.)*[ab]*)+[^a]?[^a]{2,}|^|b*)+", E, "cbbabbccaa", 0, nullptr},
    };
    // The allowance is global, so it is saved and restored after the comparisons.
    int saved = regex_memo_work_per_byte;
    auto both = [&](const match_case &c) {
        // 1 << 30 is meant to keep memoisation off for the whole run; 0 turns it on from the first
        // step, and both runs must agree.
        regex_memo_work_per_byte = 1 << 30;
        std::string without = run(c.pattern, c.cflags, c.subject, c.eflags);
        regex_memo_work_per_byte = 0;
        EXPECT_EQ(run(c.pattern, c.cflags, c.subject, c.eflags), without)
            << "pattern \"" << c.pattern << "\" subject \"" << c.subject << "\"";
    };
    for (const match_case &c : match_cases)
        both(c);
    for (const match_case &c : extra_cases)
        both(c);
    regex_memo_work_per_byte = saved;
}

TEST(Regex, FailureStackLimit)
{
    // Every pass of the loop keeps a failure point (the alternative "ab" may
    // resume there) holding fifteen groups: far more stack than the bound
    // allows for the text.
    regex_t re;
    // Fifteen nested groups make each failure point large, and the '*' loop over "a|ab" leaves one
    // per pass.
    ASSERT_EQ(regcomp(&re, "(((((((((((((((a|ab)))))))))))))))*c", REG_EXTENDED), 0);
    std::string subject(40000, 'a');
    subject += 'c';
    // 40000 'a's before the 'c' exceed the stack bound, so regexec gives up with REG_ESPACE
    // instead of answering no match.
    EXPECT_EQ(regexec(&re, subject.c_str(), 0, nullptr, 0), REG_ESPACE);
    // The same pattern on the last 41 bytes, forty 'a's and the 'c', stays within the bound and
    // matches.
    EXPECT_EQ(regexec(&re, subject.c_str() + subject.size() - 41, 0, nullptr, 0), 0);
    regfree(&re);
}

// A loop over alternatives that matches a whole long subject keeps only the
// failure points it may resume from, so it answers within the stack bound and
// the work allowance (a stack growing with the text and the groups would
// give up); the answers are those of a full run.
TEST(Regex, LongWholeSubjectLoopsAnswer)
{
    std::string subject;
    // "abbaab" is repeated until the subject reaches 262144 bytes (262146), and "abc" brings it to
    // 262149, so the final 'b' is at end-2 and the 'c' at end-1.
    while (subject.size() < 256 * 1024)
        subject += "abbaab";
    subject += "abc";
    const int end = static_cast<int>(subject.size());
    const struct {
        const char *pattern;
        // Group 1 covers the last pass of its loop: one byte at end-2, two bytes "ab" at end-3 for
        // the paired loop, or the whole prefix from 0 when the loop is inside the group.
        int group_start;  // of group 1, which ends before the final 'c'
    } cases[] = {
        {"^(a|b)*c$", end - 2},       {"(a|b)*c", end - 2},       {"^(a|b)+c$", end - 2},
        {"^((((a|b))))*c$", end - 2}, {"^(((a|b)))*c$", end - 2}, {"^((a|b)(a|b))*c$", end - 3},
        {"^((a|b)*)c$", 0},
    };
    for (const auto &c : cases) {
        regex_t re;
        ASSERT_EQ(regcomp(&re, c.pattern, REG_EXTENDED), 0) << c.pattern;
        regmatch_t match[2];
        EXPECT_EQ(regexec(&re, subject.c_str(), 2, match, 0), 0) << c.pattern;
        EXPECT_EQ(match[0].rm_so, 0) << c.pattern;
        EXPECT_EQ(match[0].rm_eo, end) << c.pattern;
        EXPECT_EQ(match[1].rm_so, c.group_start) << c.pattern;
        EXPECT_EQ(match[1].rm_eo, end - 1) << c.pattern;
        // With a second 'c' the patterns starting with '^' (all of them also ending in '$') cannot
        // match, while the unanchored "(a|b)*c" still matches at the first 'c'.
        EXPECT_EQ(regexec(&re, (subject + "c").c_str(), 0, nullptr, 0),
                  c.pattern[0] == '^' ? REG_NOMATCH : 0)
            << c.pattern;
        regfree(&re);
    }
}

TEST(Regex, RunawayBacktrackingGivesUp)
{
    // A back reference leaves the work allowance as the only bound.
    regex_t re;
    // The back reference to the last pass of "(a|aa)" forbids the limits used for the cases above,
    // so 60 'a's with no 'c' run out of the work allowance and return REG_ESPACE.
    ASSERT_EQ(regcomp(&re, "(a|aa)*\\1c", REG_EXTENDED), 0);
    std::string subject(60, 'a');
    EXPECT_EQ(regexec(&re, subject.c_str(), 0, nullptr, 0), REG_ESPACE);
    // A short subject still matches, so the give-up answer comes from the amount of work, not from
    // the pattern.
    EXPECT_EQ(regexec(&re, "aaac", 0, nullptr, 0), 0);
    regfree(&re);
}

TEST(Regex, SearchAndMatchInterfaces)
{
    regex_t re = {};
    // regex_compile_pattern reads the process-wide syntax, so it is set to extended here and
    // restored at the end.
    uint32_t saved = regex_set_syntax(SYNTAX_POSIX_EXTENDED);
    ASSERT_EQ(regex_compile_pattern("b(c)", 4, &re), nullptr);
    char fastmap[256];
    // The fastmap buffer belongs to the test; it is detached again before regfree.
    re.fastmap = fastmap;
    // Registers start empty, so the first search allocates them itself.
    match_registers regs = {0, nullptr, nullptr};
    // Two segments are searched as one text.
    EXPECT_EQ(regex_search_2(&re, "ab", 2, "cd", 2, 0, 4, &regs, 4), 1);
    // The engine allocated at least 30 registers and switched the policy to reallocate, so later
    // searches may resize them.
    ASSERT_GE(regs.count, 30u);
    EXPECT_EQ(re.register_policy, REGEX_REGISTERS_REALLOCATE);
    EXPECT_EQ(regs.starts[0], 1);
    EXPECT_EQ(regs.ends[0], 3);
    EXPECT_EQ(regs.starts[1], 2);
    EXPECT_EQ(regs.ends[1], 3);
    EXPECT_EQ(regs.starts[2], -1);
    // The stop offset hides the rest of the text.
    EXPECT_EQ(regex_search_2(&re, "ab", 2, "cd", 2, 0, 4, &regs, 2), -1);
    // Anchored at position 1, "bc" matches and the length 2 is returned.
    EXPECT_EQ(regex_match_2(&re, "ab", 2, "cd", 2, 1, &regs, 4), 2);
    EXPECT_EQ(regex_match(&re, "abc", 3, 0, nullptr), -1);
    // A start of 4 is past the three-byte text, so no match is tried.
    EXPECT_EQ(regex_match(&re, "abc", 3, 4, nullptr), -1);
    // Searching backward tries the start position first.
    EXPECT_EQ(regex_search(&re, "bcbc", 4, 3, -3, nullptr), 2);
    EXPECT_EQ(regex_search(&re, "bcbc", 4, 1, -1, nullptr), 0);
    // A range past the text's end is cut to it, so the forward search still finds 2.
    EXPECT_EQ(regex_search(&re, "bcbc", 4, 1, 10, nullptr), 2);
    EXPECT_EQ(regex_search(&re, "bcbc", 4, 5, 1, nullptr), -1);
    // The registers were allocated by the engine under the reallocate policy, so the test frees
    // them with free before swapping in its own arrays.
    free(regs.starts);
    free(regs.ends);
    int32_t starts[2];
    int32_t ends[2];
    // Two caller-owned arrays; with the fixed policy set next, the engine writes into them without
    // resizing.
    regex_set_registers(&re, &regs, 2, starts, ends);
    EXPECT_EQ(regs.count, 2u);
    re.register_policy = REGEX_REGISTERS_FIXED;
    EXPECT_EQ(regex_search(&re, "xbc", 3, 0, 3, &regs), 1);
    EXPECT_EQ(starts[1], 2);
    // Passing zero registers drops the caller's arrays and returns the policy to allocate.
    regex_set_registers(&re, &regs, 0, nullptr, nullptr);
    EXPECT_EQ(re.register_policy, REGEX_REGISTERS_ALLOCATE);
    EXPECT_EQ(regs.starts, nullptr);
    re.fastmap = nullptr;
    regfree(&re);
    regex_set_syntax(saved);
}

TEST(Regex, Fastmap)
{
    regex_t re = {};
    char fastmap[256];
    // 8 is the length of "x*[ab]|c"; the compile does not compute the fastmap by itself.
    ASSERT_EQ(regex_compile_internal("x*[ab]|c", 8, SYNTAX_POSIX_EXTENDED, &re), 0);
    re.fastmap = fastmap;
    ASSERT_EQ(regex_compile_fastmap(&re), 0);
    std::string members;
    for (int c = 0; c < 256; c++)
        if (fastmap[c])
            members += static_cast<char>(c);
    // A match can start with 'x' from "x*" or, since "x*" may be empty, with 'a' or 'b', or with
    // 'c' from the second branch.
    EXPECT_EQ(members, "abcx");
    EXPECT_FALSE(re.empty_match_possible);
    ASSERT_EQ(regex_compile_internal("a|b*", 4, SYNTAX_POSIX_EXTENDED, &re), 0);
    ASSERT_EQ(regex_compile_fastmap(&re), 0);
    // "b*" can match nothing, so the empty match flag is set and no single first byte is required.
    EXPECT_TRUE(re.empty_match_possible);
    // Many optional empty groups in a row are walked once each.
    std::string chain;
    // Each "(|)" may match empty, so the first byte must come from the final 'z'; the test shows
    // that 200 of these still build.
    for (int i = 0; i < 200; i++)
        chain += "(|)";
    chain += "z";
    ASSERT_EQ(regex_compile_internal(chain.c_str(), chain.size(), SYNTAX_POSIX_EXTENDED, &re), 0);
    ASSERT_EQ(regex_compile_fastmap(&re), 0);
    EXPECT_TRUE(fastmap['z']);
    EXPECT_FALSE(fastmap['a']);
    re.fastmap = nullptr;
    regfree(&re);
}

TEST(Regex, StaticPattern)
{
    uint32_t saved = regex_set_syntax(SYNTAX_POSIX_EXTENDED);
    // static_pattern is shared by the whole process, so the "no previous" error can only be
    // checked if nothing has compiled it yet.
    if (static_pattern.program == nullptr)
        EXPECT_STREQ(regex_compile_static(nullptr), "No previous regular expression");
    EXPECT_EQ(regex_compile_static("b+$"), nullptr);
    // A null pattern keeps the previously compiled "b+$".
    EXPECT_EQ(regex_compile_static(nullptr), nullptr);
    // regex_exec_static returns 1 for a match and 0 otherwise: "abbb" ends in b's, "abbc" does
    // not.
    EXPECT_EQ(regex_exec_static("abbb"), 1);
    EXPECT_EQ(regex_exec_static("abbc"), 0);
    // A failed compile returns the message text instead of a code.
    EXPECT_STREQ(regex_compile_static("(b"), "Unmatched ( or \\(");
    regex_set_syntax(saved);
}

TEST(Regex, RegfreeResetsTheRecord)
{
    regex_t re;
    // REG_ICASE is used so that a case-fold table is present for regfree to clear.
    ASSERT_EQ(regcomp(&re, "a", REG_ICASE), 0);
    ASSERT_NE(re.program, nullptr);
    ASSERT_NE(re.case_fold_table, nullptr);
    regfree(&re);
    EXPECT_EQ(re.program, nullptr);
    EXPECT_EQ(re.program_capacity, 0u);
    EXPECT_EQ(re.program_length, 0u);
    EXPECT_EQ(re.fastmap, nullptr);
    EXPECT_FALSE(re.fastmap_current);
    EXPECT_EQ(re.case_fold_table, nullptr);
}

}  // namespace
}  // namespace orv
