/*
 * Tests the edit distance, the length-based cutoff and find_closest_string used for spelling
 * hints. Random inputs are checked against closest_by_full_distances, a direct reference that
 * skips candidates only by the length bound and computes every remaining distance in full.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "options/spellcheck.h"

using namespace orv;

TEST(Spellcheck, EditDistance)
{
    // A swap of neighbouring letters counts as one edit.
    EXPECT_EQ(edit_distance_of_strings("Wall", "Wlal"), 1u);
    // Three, not two: a swapped pair is not edited again, so "abc" cannot reach "ca" by deleting b
    // and then swapping.
    EXPECT_EQ(edit_distance_of_strings("abc", "ca"), 3u);
    EXPECT_EQ(edit_distance_of_strings("", "abc"), 3u);
    EXPECT_EQ(edit_distance_of_strings("kitten", "sitting"), 3u);
    EXPECT_EQ(edit_distance_of_strings("same", "same"), 0u);
}

TEST(Spellcheck, Cutoff)
{
    // In each case the cutoff is the longer length divided by three and rounded down: 5/3 = 1, 6/3
    // = 2, 9/3 = 3, 1/3 = 0.
    EXPECT_EQ(get_edit_distance_cutoff(4, 5), 1u);
    EXPECT_EQ(get_edit_distance_cutoff(6, 6), 2u);
    EXPECT_EQ(get_edit_distance_cutoff(3, 9), 3u);
    EXPECT_EQ(get_edit_distance_cutoff(1, 1), 0u);
}

TEST(Spellcheck, ClosestString)
{
    vec<const char *> *candidates = nullptr;
    // The list may hold duplicates.
    for (const char *c : {"Wunused-value", "Wunused-variable", "Wunused-variable", "Wall"})
        vec_push(candidates, c);
    EXPECT_STREQ(find_closest_string("Wunused-variabel", candidates), "Wunused-variable");
    // An exact match is no suggestion; nothing close is none.
    EXPECT_EQ(find_closest_string("Wall", candidates), nullptr);
    EXPECT_EQ(find_closest_string("fsomething-else", candidates), nullptr);
    vec_free(candidates);
    // The list left after vec_free gives no suggestion.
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

// The selection with every distance computed in full, as the rules state it.
static const char *closest_by_full_distances(const char *target,
                                             const vec<const char *> *candidates)
{
    size_t goal_length = std::strlen(target);
    const char *best = nullptr;
    size_t best_length = 0;
    uint32_t best_distance = UINT32_MAX;
    for (const char *candidate : *candidates) {
        size_t length = std::strlen(candidate);
        // The difference in lengths is a lower bound on the edit distance, so a candidate is
        // skipped when even that bound cannot beat the best so far or exceeds the cutoff.
        uint32_t lower_bound =
            uint32_t(length > goal_length ? length - goal_length : goal_length - length);
        if (lower_bound >= best_distance ||
            lower_bound > get_edit_distance_cutoff(goal_length, length))
            continue;
        uint32_t distance = edit_distance_of_strings(target, candidate);
        // A strict comparison keeps the first of equally close candidates.
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
            best_length = length;
        }
    }
    // Returns nothing when the best is an exact match (distance 0) or is too far for the cutoff
    // computed from its own length.
    if (best == nullptr || best_distance == 0 ||
        best_distance > get_edit_distance_cutoff(goal_length, best_length))
        return nullptr;
    return best;
}

// The closest string is the one the full distances choose, for targets and
// candidates of a small alphabet (many close, tied and transposed pairs),
// some longer than a word of bits or the rows kept on the stack.
TEST(Spellcheck, ClosestStringAsFullDistancesChoose)
{
    // A fixed seed makes failures reproducible.
    std::mt19937 random(20261217);
    auto word = [&](size_t longest) {
        // A random length from 0 to LONGEST, filled from a five-letter alphabet so that close and
        // tied words are common.
        std::string text(random() % (longest + 1), 'a');
        for (char &c : text)
            c = "abcd-"[random() % 5];
        return text;
    };
    for (int round = 0; round < 4000; round++) {
        // One round in ten uses words up to 90 long.
        size_t longest = round % 10 == 0 ? 90 : 14;
        std::string target = word(longest);
        std::vector<std::string> words;
        for (size_t i = random() % 40; i > 0; i--) {
            std::string near = target;
            // Mostly near misses of the target, some unrelated.
            if (random() % 4 == 0 || near.empty())
                near = word(longest);
            else
                for (size_t edits = random() % 6; edits > 0 && !near.empty(); edits--)
                    near[random() % near.size()] = "abcd-"[random() % 5];
            // One near miss in five also gets an inserted letter, so its length differs from the
            // target's.
            if (random() % 5 == 0)
                near.insert(random() % (near.size() + 1), 1, 'x');
            // Adjacent swaps exercise the transposition case of the distance.
            for (size_t swaps = random() % 3; swaps > 0 && near.size() > 1; swaps--) {
                size_t at = random() % (near.size() - 1);
                std::swap(near[at], near[at + 1]);
            }
            words.push_back(near);
        }
        vec<const char *> *candidates = nullptr;
        // The list holds pointers into WORDS, which must not change until the list is freed.
        for (const std::string &w : words)
            vec_push(candidates, w.c_str());
        // random() % 40 may be 0, so this entry keeps the list from being empty.
        vec_push(candidates, static_cast<const char *>("placeholder"));
        EXPECT_EQ(find_closest_string(target.c_str(), candidates),
                  closest_by_full_distances(target.c_str(), candidates))
            << "target " << target;
        vec_free(candidates);
    }
}

TEST(SpellcheckDeathTest, NullTargetOrEntry)
{
    vec<const char *> *candidates = nullptr;
    vec_push(candidates, static_cast<const char *>(nullptr));
    // A null target, or a null entry in the list, is an internal error that exits with code 4.
    EXPECT_EXIT(find_closest_string(nullptr, candidates), testing::ExitedWithCode(4),
                "find_closest_string");
    EXPECT_EXIT(find_closest_string("abc", candidates), testing::ExitedWithCode(4),
                "find_closest_string");
    vec_free(candidates);
}
