#include <gtest/gtest.h>

#include "options/spellcheck.h"

using namespace orv;

TEST(Spellcheck, EditDistance)
{
    EXPECT_EQ(edit_distance_of_strings("Wall", "Wlal"), 1u);
    EXPECT_EQ(edit_distance_of_strings("abc", "ca"), 3u);
    EXPECT_EQ(edit_distance_of_strings("", "abc"), 3u);
    EXPECT_EQ(edit_distance_of_strings("kitten", "sitting"), 3u);
    EXPECT_EQ(edit_distance_of_strings("same", "same"), 0u);
}

TEST(Spellcheck, Cutoff)
{
    EXPECT_EQ(get_edit_distance_cutoff(4, 5), 1u);
    EXPECT_EQ(get_edit_distance_cutoff(6, 6), 2u);
    EXPECT_EQ(get_edit_distance_cutoff(3, 9), 3u);
    EXPECT_EQ(get_edit_distance_cutoff(1, 1), 0u);
}

TEST(Spellcheck, ClosestString)
{
    vec<const char *> *candidates = nullptr;
    for (const char *c : {"Wunused-value", "Wunused-variable", "Wunused-variable", "Wall"})
        vec_push(candidates, c);
    EXPECT_STREQ(find_closest_string("Wunused-variabel", candidates), "Wunused-variable");
    // An exact match is no suggestion; nothing close is none.
    EXPECT_EQ(find_closest_string("Wall", candidates), nullptr);
    EXPECT_EQ(find_closest_string("fsomething-else", candidates), nullptr);
    vec_free(candidates);
    EXPECT_EQ(find_closest_string("x", candidates), nullptr);
}

TEST(Spellcheck, FirstOfEquallyCloseAndCutoff)
{
    vec<const char *> *candidates = nullptr;
    for (const char *c : {"Wxyz", "abd", "abe", "ab"})
        vec_push(candidates, c);
    // "abd" and "abe" are both 1 away: the first wins; "ab" is no closer.
    EXPECT_STREQ(find_closest_string("abc", candidates), "abd");
    // Distance 3 exceeds the cutoff 1 for two 4-character strings.
    EXPECT_EQ(find_closest_string("Wall", candidates), nullptr);
    vec_free(candidates);
}

TEST(SpellcheckDeathTest, NullTargetOrEntry)
{
    vec<const char *> *candidates = nullptr;
    vec_push(candidates, static_cast<const char *>(nullptr));
    EXPECT_EXIT(find_closest_string(nullptr, candidates), testing::ExitedWithCode(4),
                "find_closest_string");
    EXPECT_EXIT(find_closest_string("abc", candidates), testing::ExitedWithCode(4),
                "find_closest_string");
    vec_free(candidates);
}
