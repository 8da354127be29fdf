// Edit distance and closest-string selection.
#include "options/spellcheck.h"

#include <cstdlib>
#include <cstring>

#include "support/assertion.h"
#include "support/xalloc.h"

namespace orv {

// The rows of a distance to a string of up to this length are on the stack.
static const size_t STACK_ROWS_LENGTH = 64;

uint32_t string_edit_distance_core(const char *s, size_t m, const char *t, size_t n)
{
    uint32_t stack_rows[3 * (STACK_ROWS_LENGTH + 1)];
    uint32_t *rows = m <= STACK_ROWS_LENGTH
                         ? stack_rows
                         : static_cast<uint32_t *>(malloc_or_exit(3 * (m + 1) * sizeof(uint32_t)));
    uint32_t *two_ago = rows;
    uint32_t *one_ago = rows + (m + 1);
    uint32_t *next = rows + 2 * (m + 1);
    for (size_t j = 0; j <= m; j++)
        one_ago[j] = uint32_t(j);
    for (size_t i = 0; i < n; i++) {
        next[0] = uint32_t(i + 1);
        for (size_t j = 0; j < m; j++) {
            uint32_t cost = s[j] == t[i] ? 0 : 1;
            uint32_t best = next[j] + 1;
            if (one_ago[j + 1] + 1 < best)
                best = one_ago[j + 1] + 1;
            if (one_ago[j] + cost < best)
                best = one_ago[j] + cost;
            if (i > 0 && j > 0 && s[j] == t[i - 1] && s[j - 1] == t[i] && two_ago[j - 1] + 1 < best)
                best = two_ago[j - 1] + 1;
            next[j + 1] = best;
        }
        uint32_t *oldest = two_ago;
        two_ago = one_ago;
        one_ago = next;
        next = oldest;
    }
    uint32_t result = one_ago[m];
    if (rows != stack_rows)
        std::free(rows);
    return result;
}

uint32_t edit_distance_of_spans(const char *s, size_t s_length, const char *t, size_t t_length)
{
    if (s_length == 0)
        return uint32_t(t_length);
    if (t_length == 0)
        return uint32_t(s_length);
    return string_edit_distance_core(s, s_length, t, t_length);
}

uint32_t edit_distance_of_strings(const char *s, const char *t)
{
    return edit_distance_of_spans(s, std::strlen(s), t, std::strlen(t));
}

uint32_t get_edit_distance_cutoff(size_t goal_length, size_t candidate_length)
{
    size_t max = goal_length > candidate_length ? goal_length : candidate_length;
    size_t min = goal_length > candidate_length ? candidate_length : goal_length;
    if (max <= 1)
        return 0;
    if (max - min <= 1)
        return max / 3 > 1 ? uint32_t(max / 3) : 1;
    return uint32_t((max + 2) / 3);
}

// Where each byte value occurs in a string of 1 to 64 bytes, one bit per
// position.
struct byte_positions {
    uint64_t of[256];
};

static const size_t WORD_BITS = 64;

static void find_byte_positions(byte_positions *positions, const char *s, size_t m)
{
    std::memset(positions->of, 0, sizeof positions->of);
    for (size_t j = 0; j < m; j++)
        positions->of[static_cast<unsigned char>(s[j])] |= uint64_t(1) << j;
}

// The core's distance of S (its M bytes, 1 to 64, at POSITIONS) and T
// (N bytes), with the core's columns held as bits of one word: bit j of the
// vertical words says whether the cell in column j + 1 is one more (plus)
// or one less (minus) than the cell above it, and a row is made from the
// last one in a few word operations (Hyyrö's bit-parallel form of the
// distance with transpositions). The last cell is followed along the way.
static uint32_t distance_by_positions(const byte_positions *positions, size_t m, const char *t,
                                      size_t n)
{
    uint64_t plus = ~uint64_t(0);
    uint64_t minus = 0;
    uint64_t diagonal_zero = 0;
    uint64_t previous_matches = 0;
    const uint64_t last_column = uint64_t(1) << (m - 1);
    uint32_t distance = uint32_t(m);
    for (size_t i = 0; i < n; i++) {
        uint64_t matches = positions->of[static_cast<unsigned char>(t[i])];
        uint64_t transposed = ((~diagonal_zero & matches) << 1) & previous_matches;
        diagonal_zero = (((matches & plus) + plus) ^ plus) | matches | minus | transposed;
        uint64_t horizontal_plus = minus | ~(diagonal_zero | plus);
        uint64_t horizontal_minus = diagonal_zero & plus;
        if (horizontal_plus & last_column)
            distance++;
        if (horizontal_minus & last_column)
            distance--;
        horizontal_plus = (horizontal_plus << 1) | 1;
        horizontal_minus <<= 1;
        plus = horizontal_minus | ~(diagonal_zero | horizontal_plus);
        minus = horizontal_plus & diagonal_zero;
        previous_matches = matches;
    }
    return distance;
}

const char *find_closest_string(const char *target, const vec<const char *> *candidates)
{
    // A null vector is an empty one.
    ORV_ASSERT_IN(target != nullptr, "find_closest_string");
    if (candidates == nullptr)
        return nullptr;
    size_t goal_length = std::strlen(target);
    // A target of one word's length is compared with each candidate a word
    // of columns at a time.
    byte_positions positions;
    bool by_words = goal_length != 0 && goal_length <= WORD_BITS;
    if (by_words)
        find_byte_positions(&positions, target, goal_length);
    const char *best = nullptr;
    size_t best_length = 0;
    uint32_t best_distance = UINT32_MAX;
    for (const char *candidate : *candidates) {
        ORV_ASSERT_IN(candidate != nullptr, "find_closest_string");
        size_t length = std::strlen(candidate);
        uint32_t lower_bound =
            uint32_t(length > goal_length ? length - goal_length : goal_length - length);
        if (lower_bound >= best_distance)
            continue;
        if (lower_bound > get_edit_distance_cutoff(goal_length, length))
            continue;
        uint32_t distance = by_words
                                ? distance_by_positions(&positions, goal_length, candidate, length)
                                : edit_distance_of_spans(target, goal_length, candidate, length);
        if (distance < best_distance) {
            best_distance = distance;
            best = candidate;
            best_length = length;
        }
    }
    if (best == nullptr)
        return nullptr;
    if (best_distance > get_edit_distance_cutoff(goal_length, best_length) || best_distance == 0)
        return nullptr;
    return best;
}

}  // namespace orv
