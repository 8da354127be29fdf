/*
 * Tests sort_array, stable_sort_array and sort_array_with_data on records of assorted byte widths
 * with heavily tied keys, checking results against std::stable_sort. A width passed as its bitwise
 * complement selects the stable path. A global comparison count lets tests pin the exact cost of
 * the small-count networks and of already sorted input. The last tests check widths on both sides
 * of the stack-to-heap scratch boundary.
 */
#include "support/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace orv;

namespace {

// Advanced by each comparison callback; a test resets it before the sort it measures.
int comparisons;

// Records of SIZE bytes: a small key (many ties) in the first byte, the
// input position in the next four bytes (when they fit), filler after.
struct records {
    size_t size;
    std::vector<unsigned char> bytes;
    // Records are packed end to end, so record i starts i times size bytes in.
    unsigned char *at(size_t i) { return bytes.data() + i * size; }
};

int compare_keys(const void *a, const void *b)
{
    comparisons++;
    // Compares the first byte only, so records with equal keys differ only in their position
    // bytes, which expose any reordering of ties.
    return int(*static_cast<const unsigned char *>(a)) -
           int(*static_cast<const unsigned char *>(b));
}

int compare_keys_with_data(const void *a, const void *b, void *data)
{
    // Counts through the data pointer as well as the global, so the two totals can be compared.
    ++*static_cast<int *>(data);
    return compare_keys(a, b);
}

records make_records(size_t count, size_t size, int key_range, std::mt19937 &random)
{
    records r{size, std::vector<unsigned char>(count * size)};
    for (size_t i = 0; i < count; i++) {
        unsigned char *p = r.at(i);
        p[0] = static_cast<unsigned char>(random() % key_range);
        for (size_t k = 1; k < size; k++)
            p[k] = static_cast<unsigned char>(k < 5 ? (i >> (8 * (k - 1))) : random());
    }
    return r;
}

// The records as byte strings, sorted stably by key with std::stable_sort.
std::vector<std::vector<unsigned char>> reference(records r)
{
    std::vector<std::vector<unsigned char>> rows;
    for (size_t i = 0; i < r.bytes.size() / r.size; i++)
        rows.emplace_back(r.at(i), r.at(i) + r.size);
    // Orders on the key byte alone, like compare_keys, so ties keep input order and the result is
    // the one correct stable order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &a, const auto &b) { return a[0] < b[0]; });
    return rows;
}

std::vector<std::vector<unsigned char>> rows_of(records &r)
{
    std::vector<std::vector<unsigned char>> rows;
    for (size_t i = 0; i < r.bytes.size() / r.size; i++)
        rows.emplace_back(r.at(i), r.at(i) + r.size);
    return rows;
}

// Comparisons of sorting an already sorted array: one per merge.
size_t sorted_cost(size_t n, size_t limit)
{
    // network[n] is the cost of sorting n elements without merging, for n up to the limit: 1, 3, 5
    // and 9 for counts 2 to 5.
    static const size_t network[] = {0, 0, 1, 3, 5, 9};
    if (n <= limit)
        return network[n];
    // On sorted input each merge costs one comparison: with limit 3, cost(4) = 1 + 1 + 1 = 3,
    // cost(8) = 3 + 3 + 1 = 7, cost(16) = 7 + 7 + 1 = 15.
    return sorted_cost(n / 2, limit) + sorted_cost(n - n / 2, limit) + 1;
}

}  // namespace

TEST(Sort, StableSortMatchesStdStableSort)
{
    std::mt19937 random(11);
    std::vector<size_t> counts;
    // Every count up to 70, then counts around powers of two and a large odd count; the widths
    // include ones that are not multiples of four.
    for (size_t n = 0; n <= 70; n++)
        counts.push_back(n);
    for (size_t n : {127, 128, 129, 1000, 4097})
        counts.push_back(n);
    for (size_t size : {4, 8, 12, 3, 17, 24, 5})
        for (size_t count : counts)
            for (int key_range : {2, 7, 256}) {
                records r = make_records(count, size, key_range, random);
                auto expected = reference(r);
                stable_sort_array(r.bytes.data(), count, size, compare_keys);
                ASSERT_EQ(rows_of(r), expected) << count << " x " << size;
            }
}

TEST(Sort, NegativeSizeMeansStable)
{
    std::mt19937 random(5);
    records r = make_records(300, 8, 3, random);
    auto expected = reference(r);
    // ~size_t{8} is the complement of 8, and the result must equal the stable reference at width
    // 8.
    sort_array(r.bytes.data(), 300, ~size_t{8}, compare_keys);
    EXPECT_EQ(rows_of(r), expected);
}

TEST(Sort, UnstableSortOrdersAPermutation)
{
    std::mt19937 random(13);
    for (size_t size : {4, 8, 12, 3, 17})
        for (size_t count : {2, 3, 4, 5, 6, 9, 10, 11, 33, 65, 66, 200, 3001}) {
            records r = make_records(count, size, 5, random);
            auto expected = reference(r);
            sort_array(r.bytes.data(), count, size, compare_keys);
            auto rows = rows_of(r);
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(rows[i][0], expected[i][0]) << count << " x " << size;
            // Sorting both full row lists checks that the output is a permutation of the input.
            std::sort(rows.begin(), rows.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(rows, expected) << count << " x " << size;
        }
}

TEST(Sort, NetworksUseTheirFixedNumberOfComparisons)
{
    std::mt19937 random(17);
    struct {
        size_t count;
        bool stable;
        int expected;
    } cases[] = {{0, false, 0}, {1, false, 0}, {0, true, 0},  {1, true, 0}, {2, false, 1},
                 {3, false, 3}, {4, false, 5}, {5, false, 9}, {2, true, 1}, {3, true, 3}};
    // Unstable counts 2 to 5 and stable counts 2 and 3 go through fixed networks, so the cost is
    // the same for any data.
    for (const auto &c : cases)
        for (int round = 0; round < 20; round++) {
            records r = make_records(c.count, 4, 256, random);
            comparisons = 0;
            sort_array(r.bytes.data(), c.count, c.stable ? ~size_t{4} : 4, compare_keys);
            EXPECT_EQ(comparisons, c.expected) << c.count << (c.stable ? " stable" : "");
        }
    // Four elements are merged in the stable sort, not sorted by a network.
    records sorted = make_records(4, 4, 1, random);
    comparisons = 0;
    stable_sort_array(sorted.bytes.data(), 4, 4, compare_keys);
    // Two pairs at one comparison each, plus one for merging the pairs, as in sorted_cost(4, 3).
    EXPECT_EQ(comparisons, 3);
}

TEST(Sort, CountsBelowTwoAreLeftAlone)
{
    unsigned char one[3] = {9, 8, 7};
    comparisons = 0;
    sort_array(one, 1, 3, compare_keys);
    // A null array with count 0 is accepted and never touched.
    sort_array(nullptr, 0, 3, compare_keys);
    EXPECT_EQ(comparisons, 0);
    EXPECT_EQ(one[0], 9);
}

TEST(Sort, ASortedArrayCostsOneComparisonPerMerge)
{
    for (bool stable : {false, true})
        for (size_t count : {6, 16, 100, 1000}) {
            std::vector<uint32_t> values(count);
            for (size_t i = 0; i < count; i++)
                values[i] = uint32_t(i);
            comparisons = 0;
            sort_array(values.data(), count, stable ? ~size_t{4} : 4,
                       [](const void *a, const void *b) {
                           comparisons++;
                           uint32_t x = *static_cast<const uint32_t *>(a);
                           uint32_t y = *static_cast<const uint32_t *>(b);
                           return x < y ? -1 : x > y ? 1 : 0;
                       });
            // Stable sorts use networks only up to 3 elements and unstable ones up to 5, hence the
            // two limits.
            EXPECT_EQ(size_t(comparisons), sorted_cost(count, stable ? 3 : 5)) << count;
            for (size_t i = 0; i < count; i++)
                ASSERT_EQ(values[i], i);
        }
}

TEST(Sort, ScratchOnTheStackAndOnTheHeap)
{
    // 65 x 4 and 65 x 8 need 128 and 256 bytes of scratch (stack); 66 x 8
    // needs 264 (heap). The sanitizer build checks the buffer bounds.
    std::mt19937 random(19);
    // The sizes in the comment above equal half the count, rounded down, times the width, so 64 x
    // 8 also needs 256.
    for (auto [count, size] : {std::pair<size_t, size_t>{65, 4}, {65, 8}, {66, 8}, {64, 8}}) {
        records r = make_records(count, size, 256, random);
        auto expected = reference(r);
        stable_sort_array(r.bytes.data(), count, size, compare_keys);
        EXPECT_EQ(rows_of(r), expected) << count << " x " << size;
    }
}

TEST(Sort, DataVariantPassesItsData)
{
    std::mt19937 random(23);
    records r = make_records(50, 12, 4, random);
    auto expected = reference(r);
    int calls = 0;
    comparisons = 0;
    // Stable through the complemented width; each comparison must come through the data pointer,
    // so the two counts agree.
    sort_array_with_data(r.bytes.data(), 50, ~size_t{12}, compare_keys_with_data, &calls);
    EXPECT_EQ(rows_of(r), expected);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(calls, comparisons);
}
