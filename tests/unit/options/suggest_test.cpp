/*
 * Tests the misspelling variants generated for one option row and the suggester that picks the
 * closest spelling from the variants of all rows. candidates_of copies and frees the heap strings
 * add_misspelling_candidates returns; count_of counts how often a spelling appears in a built
 * suggester list. Building a suggester twice is an internal error, and option_suggester_release
 * leaves the candidate list null.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "options/suggest.h"
#include "options/target_hooks.h"

using namespace orv;

namespace {

std::vector<std::string> candidates_of(uint32_t code, const char *spelling)
{
    vec<const char *> *candidates = nullptr;
    // The spelling passed in keeps its leading dash; the variants produced have none ("-msse"
    // gives "msse").
    add_misspelling_candidates(candidates, &option_table[code], spelling);
    std::vector<std::string> result;
    for (uint32_t i = 0; i < vec_length(candidates); i++) {
        result.push_back((*candidates)[i]);
        // The caller owns each candidate string and frees it after copying.
        std::free(const_cast<char *>((*candidates)[i]));
    }
    vec_free(candidates);
    return result;
}

uint32_t count_of(const option_suggester &suggester, const char *candidate)
{
    uint32_t count = 0;
    for (const char *c : *suggester.candidates)
        count += std::strcmp(c, candidate) == 0;
    return count;
}

}  // namespace

TEST(Suggest, VariantsOfOneSpelling)
{
    // Every long-option rewrite whose replacement begins the spelling gives a
    // variant; the two "--machine" rows give the same one twice.
    EXPECT_EQ(candidates_of(OPT_msse, "-msse"),
              (std::vector<std::string>{"msse", "mno-sse", "-machine-sse", "-machine-no-sse",
                                        "-machine=sse", "-machine=no-sse", "-machinesse",
                                        "-machinesse"}));
    EXPECT_EQ(candidates_of(OPT_Wall, "-Wall"),
              (std::vector<std::string>{"Wall", "Wno-all", "-warn-all", "-warn-no-all"}));
    // A row without negative form gets no negating variant.
    ASSERT_NE(option_table[OPT_fdiagnostics_color_].bits & OPTBIT_NO_NEGATIVE, 0);
    EXPECT_EQ(candidates_of(OPT_fdiagnostics_color_, "-fdiagnostics-color=never"),
              (std::vector<std::string>{"fdiagnostics-color=never", "-diagnostics-color=never"}));
    EXPECT_EQ(candidates_of(OPT__param_eq_max_unroll_times_, "--param=max-unroll-times="),
              (std::vector<std::string>{"-param=max-unroll-times=", "-param max-unroll-times="}));
    // -O has no negative form, so only its own spelling and the --optimize= rewrite appear.
    EXPECT_EQ(candidates_of(OPT_O, "-O"), (std::vector<std::string>{"O", "-optimize="}));
    // The prefix row "-gno-" stands for no option.
    EXPECT_TRUE(candidates_of(OPT_gno_dash, "-gno-").empty());
}

TEST(Suggest, ClosestSpelling)
{
    struct {
        const char *misspelled;
        const char *expected;  // null: no suggestion
    } cases[] = {
        {"Wunused-variabel", "Wunused-variable"},
        {"Wno-unused-variabel", "Wno-unused-variable"},
        {"Wunused-variable", nullptr},  // exact: no suggestion
        {"fdiagnostics-colour=never", "fdiagnostics-color=never"},
        {"fdiagnostics-color=nevr", "fdiagnostics-color=never"},
        {"fsanitize=adress", "fsanitize=address"},
        {"fno-sanitize=al", "fno-sanitize=all"},
        {"fsanitize=al", "fsanitize="},  // "fsanitize=all" is no candidate
        {"-param max-unroll-time=", "-param max-unroll-times="},
        {"-param=max-unroll-time=", "-param=max-unroll-times="},
        {"-machine-ssse", "-machine-sse"},
        {"msse4.3", "msse4.1"},  // the first of equally close ones
        {"-verbos", "-verbose"},
        {"x", nullptr},  // one character: the cutoff is 0
        {"qwertyuiopasdf", nullptr},
    };
    // One suggester is reused for every case; it starts with no candidate list and is never built
    // explicitly here.
    option_suggester suggester = {nullptr};
    for (const auto &c : cases) {
        // A null expected value means no hint; otherwise the text must match exactly.
        const char *hint = suggest_option(&suggester, c.misspelled);
        if (c.expected == nullptr)
            EXPECT_EQ(hint, nullptr) << c.misspelled << " -> " << hint;
        else
            EXPECT_STREQ(hint, c.expected) << c.misspelled;
    }
    option_suggester_release(&suggester);
    EXPECT_EQ(suggester.candidates, nullptr);
}

TEST(Suggest, CandidateList)
{
    option_suggester suggester = {nullptr};
    // Built with no extra argument; the list must exist afterwards.
    build_option_suggestions(&suggester, nullptr);
    ASSERT_NE(suggester.candidates, nullptr);
    // Sanitizer names: "all" is offered only in negative form for -fsanitize=.
    EXPECT_EQ(count_of(suggester, "fsanitize=address"), 1u);
    EXPECT_EQ(count_of(suggester, "fno-sanitize=address"), 1u);
    EXPECT_EQ(count_of(suggester, "fsanitize=all"), 0u);
    EXPECT_EQ(count_of(suggester, "fno-sanitize=all"), 1u);
    EXPECT_EQ(count_of(suggester, "fsanitize-recover=all"), 1u);
    EXPECT_EQ(count_of(suggester, "fsanitize="), 1u);
    // Enumerated options: each word and the bare spelling.
    EXPECT_EQ(count_of(suggester, "fdiagnostics-color=auto"), 1u);
    EXPECT_EQ(count_of(suggester, "fdiagnostics-color="), 1u);
    EXPECT_EQ(count_of(suggester, "mfpmath=387+sse"), 1u);
    // Duplicates stay.
    EXPECT_EQ(count_of(suggester, "-machinesse"), 2u);
    // Target options: the values of the target's lister, or the bare spelling.
    if (target_hooks.valid_option_values != nullptr) {
        EXPECT_EQ(count_of(suggester, "march=haswell"), 1u);
        EXPECT_EQ(count_of(suggester, "march=native"), 1u);
        EXPECT_EQ(count_of(suggester, "mtune=generic"), 1u);
        EXPECT_EQ(count_of(suggester, "march="), 0u);
    } else {
        EXPECT_EQ(count_of(suggester, "march="), 1u);
    }
    EXPECT_EQ(count_of(suggester, "msse"), 1u);
    option_suggester_release(&suggester);
}

TEST(SuggestDeathTest, BuiltTwice)
{
    option_suggester suggester = {nullptr};
    build_option_suggestions(&suggester, nullptr);
    // A second build of a built suggester exits with code 4, naming the function.
    EXPECT_EXIT(build_option_suggestions(&suggester, nullptr), testing::ExitedWithCode(4),
                "build_option_suggestions");
    option_suggester_release(&suggester);
}
