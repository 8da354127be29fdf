// The C++ hook's rewriting of the decoded command line, as argument vectors
// in and out: wrapped C-named inputs, the C++ and math libraries, the
// libraries moved behind the C++ library, and the options that stop linking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/cxx_hook.h"
#include "options/option_codes.h"
#include "options/option_table.h"

namespace orv {
namespace {

// One decoded option as its canonical words joined by a blank ("-l m").
std::string render(const parsed_option &option)
{
    // Joins the canonical words with one blank. An empty argument therefore leaves a trailing
    // blank, as in "-l ".
    std::string text;
    for (uint32_t i = 0; i < option.canonical_count; i++) {
        if (i != 0)
            text += ' ';
        text += option.canonical[i];
    }
    return text;
}

struct hook_result {
    std::vector<std::string> options;  // after the program name
    int added;
};

// Decodes "orv++" followed by ARGS, runs the hook with a library count that
// starts at 5 and returns the rewritten options and what the hook added.
hook_result run_hook(const std::vector<std::string> &args)
{
    if (!option_obstack_started())
        start_option_obstack();
    // The decoder takes writable char pointers, so the words are held in storage. Storage must
    // outlive decoding and rendering, which both finish before the function returns.
    std::vector<std::string> storage = {"orv++"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    parsed_option *decoded = nullptr;
    uint32_t count = 0;
    decode_argument_vector(static_cast<int>(storage.size()), argv.data(), OPTCLASS_DRIVER, &decoded,
                           &count);
    // The count starts at 5 rather than 0, so the test can tell that the hook adds to the count
    // instead of overwriting it. Only the difference is reported.
    int added = 5;
    lang_specific_driver(&decoded, &count, &added);

    hook_result result{{}, added - 5};
    // Whatever it rewrites, the hook must leave the program name in the first slot.
    EXPECT_STREQ(decoded[0].argument, "orv++");
    for (uint32_t i = 1; i < count; i++)
        result.options.push_back(render(decoded[i]));
    // The decoded array is released with free once its texts have been copied into strings.
    free(decoded);
    return result;
}

struct hook_case {
    const char *name;
    std::vector<std::string> in;
    std::vector<std::string> out;
    int added;
};

TEST(CxxHook, RewritesArgumentVectors)
{
    // added counts the new words that are net additions. For example, "-static-libvelstd" gives 5:
    // two -Wl words, velstd twice and m. A moved "-lm" gives only 1, because the m already came
    // from the command line.
    const hook_case cases[] = {
        {"C source compiled as C++ and linked with both libraries",
         {"x.c"},
         {"-x c++", "x.c", "-x none", "-l velstd", "-l m"},
         2},
        {"preprocessed C source",
         {"x.i"},
         {"-x c++-cpp-output", "x.i", "-x none", "-l velstd", "-l m"},
         2},
        {"-c links nothing", {"-c", "x.cpp"}, {"-c", "x.cpp"}, 0},
        {"-S, -E, -r, -M, -MM, -fsyntax-only, -nodefaultlibs link nothing",
         {"-S", "-E", "-r", "-M", "-MM", "-fsyntax-only", "-nodefaultlibs", "a.o"},
         {"-S", "-E", "-r", "-M", "-MM", "-fsyntax-only", "-nodefaultlibs", "a.o"},
         0},
        {"-nostdlib still wraps the C source",
         {"-nostdlib", "x.c"},
         {"-nostdlib", "-x c++", "x.c", "-x none"},
         0},
        {"a header is compiled as a C++ header and links nothing",
         {"x.h"},
         {"-x c++-header", "x.h", "-x none"},
         0},
        {"other header suffixes link nothing",
         {"a.H", "b.hpp", "c.hp", "d.hxx", "e.h++", "f.HPP", "g.tcc", "h.hh"},
         {"a.H", "b.hpp", "c.hp", "d.hxx", "e.h++", "f.HPP", "g.tcc", "h.hh"},
         0},
        {"a suffix alone is not a header", {".hh"}, {".hh", "-l velstd", "-l m"}, 2},
        {"the input right after -x keeps its language", {"-x", "c", "x.c"}, {"-x c", "x.c"}, 0},
        {"-x c++ asks for the C++ library",
         {"-x", "c++", "x.c"},
         {"-x c++", "x.c", "-l velstd", "-l m"},
         2},
        {"-x objective-c++-cpp-output asks for it too",
         {"-x", "objective-c++-cpp-output", "y.h"},
         {"-x objective-c++-cpp-output", "y.h", "-l velstd", "-l m"},
         2},
        {"only the first input after -x is left alone",
         {"-x", "c", "a.c", "b.c"},
         {"-x c", "a.c", "-x c++", "b.c", "-x none", "-l velstd", "-l m"},
         2},
        {"-lm moves behind the C++ library", {"main.o", "-lm"}, {"main.o", "-l velstd", "-l m"}, 1},
        {"only the first -lm moves",
         {"-lm", "main.o", "-lm"},
         {"main.o", "-l m", "-l velstd", "-l m"},
         1},
        {"math, time and C libraries follow in that order",
         {"-lc", "main.o", "-l", "", "-lm", "-lz"},
         {"main.o", "-l z", "-l velstd", "-l m", "-l ", "-l c"},
         1},
        {"libraries stay in place when nothing is linked",
         {"-c", "-lc", "-lm", "x.cc"},
         {"-c", "-l c", "-l m", "x.cc"},
         0},
        {"-static-libvelstd is dropped for a static C++ library",
         {"-static-libvelstd", "main.o"},
         {"main.o", "-Wl,-Bstatic", "-l velstd", "-l velstd", "-Wl,-Bdynamic", "-l m"},
         5},
        {"-static adds the C++ library twice",
         {"-static", "main.o"},
         {"-static", "main.o", "-l velstd", "-l velstd", "-l m"},
         3},
        {"-static with -static-libvelstd",
         {"-static-libvelstd", "-static", "main.o"},
         {"-static", "main.o", "-l velstd", "-l velstd", "-l m"},
         3},
        {"-static-libvelstd with -c is still dropped",
         {"-c", "-static-libvelstd", "x.c"},
         {"-c", "-x c++", "x.c", "-x none"},
         0},
        {"a shared library is linked like a program",
         {"-shared", "-fPIC", "lib.o"},
         {"-shared", "-fPIC", "lib.o", "-l velstd", "-l m"},
         2},
        {"linker words may be objects",
         {"-Wl,--start-group", "x.h"},
         {"-Wl,--start-group", "-x c++-header", "x.h", "-x none", "-l velstd", "-l m"},
         2},
        {"-Xlinker too",
         {"-Xlinker", "-z", "a.hh"},
         {"-Xlinker -z", "a.hh", "-l velstd", "-l m"},
         2},
        {"another library asks for the C++ library", {"-lfoo"}, {"-l foo", "-l velstd", "-l m"}, 2},
        {"one-character names are ignored", {"a"}, {"a"}, 0},
        {"two-character names link", {"ab"}, {"ab", "-l velstd", "-l m"}, 2},
        {"no input, no library: nothing added", {}, {}, 0},
        {"an option without its argument is not looked at", {"-l"}, {"-l"}, 0},
    };
    // Each case decodes its own fresh vector, so no rewrite carries over from one case to the
    // next.
    for (const hook_case &c : cases) {
        SCOPED_TRACE(c.name);
        hook_result result = run_hook(c.in);
        EXPECT_EQ(result.options, c.out);
        EXPECT_EQ(result.added, c.added);
    }
}

// Beyond the rendered text, the inserted entries must carry the codes, arguments, values and error
// counts of normally decoded driver options.
TEST(CxxHook, GeneratedOptionsAreDriverOptions)
{
    if (!option_obstack_started())
        start_option_obstack();
    char program[] = "orv++";
    char input[] = "x.c";
    char *argv[] = {program, input, nullptr};
    parsed_option *decoded = nullptr;
    uint32_t count = 0;
    decode_argument_vector(2, argv, OPTCLASS_DRIVER, &decoded, &count);
    int added = 0;
    lang_specific_driver(&decoded, &count, &added);
    // Six entries for "orv++ x.c": the program, -x c++, x.c, -x none, -l velstd and -l m.
    ASSERT_EQ(count, 6u);
    EXPECT_EQ(decoded[1].code, static_cast<uint32_t>(OPT_x));
    EXPECT_STREQ(decoded[1].argument, "c++");
    // The inserted -x has value 1 and no errors, like an option decoded from the command line.
    EXPECT_EQ(decoded[1].value, 1);
    EXPECT_EQ(decoded[1].errors, 0u);
    EXPECT_EQ(decoded[2].code, static_cast<uint32_t>(OPTION_INPUT_FILE));
    EXPECT_EQ(decoded[3].code, static_cast<uint32_t>(OPT_x));
    EXPECT_STREQ(decoded[3].argument, "none");
    EXPECT_EQ(decoded[4].code, static_cast<uint32_t>(OPT_l));
    EXPECT_STREQ(decoded[4].argument, "velstd");
    EXPECT_EQ(decoded[5].code, static_cast<uint32_t>(OPT_l));
    EXPECT_STREQ(decoded[5].argument, "m");
    free(decoded);
}

TEST(CxxHook, PreLinkHookDoesNothing)
{
    // The pre-link hook returns 0 without any setup.
    EXPECT_EQ(language_pre_link_hook(), 0);
}

}  // namespace
}  // namespace orv
