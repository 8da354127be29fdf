/*
 * Checks the option completion lookup by comparing the list of completions for each prefix with
 * the expected spellings. The cases cover value completions, negative forms, duplicates, the
 * optional leading dash, --param spellings, and empty or null prefixes. A helper turns each result
 * into an owned std::vector of std::string. One test makes its -march= and -mtune= expectations
 * depend on whether the target hook for valid option values is set. Another captures what
 * print_completions writes to standard output for several prefixes through one shared suggester.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "options/completion.h"
#include "options/target_hooks.h"

using namespace orv;

namespace {

// Copies each string that get_completions put in RESULTS and frees the original, then frees the
// vector and releases the suggester, so the caller holds only std::string copies.
std::vector<std::string> completions(const char *prefix)
{
    option_suggester suggester = {nullptr};
    vec<char *> *results = nullptr;
    get_completions(&suggester, prefix, results);
    std::vector<std::string> list;
    for (uint32_t i = 0; i < vec_length(results); i++) {
        list.push_back((*results)[i]);
        std::free((*results)[i]);
    }
    vec_free(results);
    option_suggester_release(&suggester);
    return list;
}

using strings = std::vector<std::string>;

}  // namespace

TEST(Completion, Prefixes)
{
    struct {
        const char *prefix;
        strings expected;
    } cases[] = {
        {"-fno-sanitize=a",
         {"-fno-sanitize=address", "-fno-sanitize=alignment", "-fno-sanitize=all"}},
        // "all" is no value of -fsanitize=.
        {"-fsanitize=al", {"-fsanitize=alignment"}},
        {"-fsanitize=ad", {"-fsanitize=address"}},
        {"-fsanitize-recover=al", {"-fsanitize-recover=alignment", "-fsanitize-recover=all"}},
        // Enumerated values, then the bare spelling.
        {"-fdiagnostics-color=",
         {"-fdiagnostics-color=always", "-fdiagnostics-color=auto", "-fdiagnostics-color=never",
          "-fdiagnostics-color="}},
        {"-mfpmath=s", {"-mfpmath=sse", "-mfpmath=sse+387", "-mfpmath=sse,387"}},
        // Negative forms.
        {"-Wno-unused-va", {"-Wno-unused-value", "-Wno-unused-variable"}},
        {"-Wunused-va", {"-Wunused-value", "-Wunused-variable"}},
        // Duplicates are listed twice; the leading '-' is optional.
        {"--machinesse4.1", {"--machinesse4.1", "--machinesse4.1"}},
        {"--machinesse4",
         {"--machinesse4", "--machinesse4.1", "--machinesse4.1", "--machinesse4.2",
          "--machinesse4.2", "--machinesse4a", "--machinesse4a"}},  // "-msse4" has no negative form
        {"fsanitize=ad", {"-fsanitize=address"}},
        {"--param=max-unroll-t", {"--param=max-unroll-times="}},
        {"--param max-unroll-t", {"--param max-unroll-times="}},
        {"-Wnothing-like-this", {}},
        {"", {}},
        {nullptr, {}},
    };
    // The prefix, or "(null)" for the null case, goes into the failure message so a failing case
    // shows which prefix it was.
    for (const auto &c : cases)
        EXPECT_EQ(completions(c.prefix), c.expected) << (c.prefix ? c.prefix : "(null)");
}

TEST(Completion, TargetValues)
{
    strings march = completions("-march=");
    strings mtune = completions("-mtune=");
    // With a values hook, each list has a fixed size and fixed ends. Without one, each option
    // completes only to its bare spelling, as a one-element list.
    if (target_hooks.valid_option_values != nullptr) {
        ASSERT_EQ(march.size(), 91u);
        EXPECT_EQ(march.front(), "-march=i386");
        EXPECT_EQ(march[89], "-march=generic");
        EXPECT_EQ(march.back(), "-march=native");
        ASSERT_EQ(mtune.size(), 42u);
        EXPECT_EQ(mtune.front(), "-mtune=generic");
        EXPECT_EQ(mtune.back(), "-mtune=znver3");
    } else {
        EXPECT_EQ(march, strings{"-march="});
        EXPECT_EQ(mtune, strings{"-mtune="});
    }
}

TEST(Completion, PrintedOnePerLine)
{
    option_suggester suggester = {nullptr};
    // One suggester serves all three calls. The empty prefix prints nothing, so the captured text
    // holds the first prefix's line followed by the third prefix's three lines, each ending in a
    // newline.
    testing::internal::CaptureStdout();
    print_completions(&suggester, "-fsanitize=ad");
    print_completions(&suggester, "");
    print_completions(&suggester, "-fno-sanitize=a");
    // Flushes stdout so that buffered output reaches the capture before GetCapturedStdout reads
    // it.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-fsanitize=address\n"
              "-fno-sanitize=address\n-fno-sanitize=alignment\n-fno-sanitize=all\n");
    option_suggester_release(&suggester);
}
