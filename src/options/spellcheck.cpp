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

// The distance of S (length M) and T (length N) when it is at most LIMIT,
// else LIMIT + 1: the core's rows computed only within LIMIT of the
// diagonal (a cell further off holds more than LIMIT), every count capped at
// LIMIT + 1, which keeps those at most LIMIT exact, and ended at a row that
// holds nothing within the limit: every cell of the next row comes from one
// of this row's, or from the row before through a transposition, which costs
// no less than the substitution that reaches this row's cell from there.
static uint32_t bounded_edit_distance(const char *s, size_t m, const char *t, size_t n,
                                      uint32_t limit)
{
    const uint32_t over = limit + 1;
    if ((m > n ? m - n : n - m) > limit)
        return over;
    if (m == 0 || n == 0)
        return uint32_t(m + n);
    uint32_t stack_rows[3 * (STACK_ROWS_LENGTH + 1)];
    uint32_t *rows = m <= STACK_ROWS_LENGTH
                         ? stack_rows
                         : static_cast<uint32_t *>(malloc_or_exit(3 * (m + 1) * sizeof(uint32_t)));
    uint32_t *two_ago = rows;
    uint32_t *one_ago = rows + (m + 1);
    uint32_t *next = rows + 2 * (m + 1);
    for (size_t j = 0; j <= m; j++) {
        one_ago[j] = j <= limit ? uint32_t(j) : over;
        two_ago[j] = over;
    }
    uint32_t result = over;
    for (size_t i = 0; i < n; i++) {
        // Columns first to last of this row's band; one more on each side
        // holds the cap for the next row to read.
        size_t first = i + 1 > limit ? i + 1 - limit : 1;
        size_t last = i + 1 + limit < m ? i + 1 + limit : m;
        next[0] = i + 1 <= limit ? uint32_t(i + 1) : over;
        if (first > 1)
            next[first - 1] = over;
        if (last < m)
            next[last + 1] = over;
        uint32_t row_least = next[0];
        for (size_t j = first - 1; j < last; j++) {
            uint32_t cost = s[j] == t[i] ? 0 : 1;
            uint32_t best = next[j] + 1;
            if (one_ago[j + 1] + 1 < best)
                best = one_ago[j + 1] + 1;
            if (one_ago[j] + cost < best)
                best = one_ago[j] + cost;
            if (i > 0 && j > 0 && s[j] == t[i - 1] && s[j - 1] == t[i] && two_ago[j - 1] + 1 < best)
                best = two_ago[j - 1] + 1;
            if (best > over)
                best = over;
            next[j + 1] = best;
            if (best < row_least)
                row_least = best;
        }
        if (row_least > limit)
            goto done;
        uint32_t *oldest = two_ago;
        two_ago = one_ago;
        one_ago = next;
        next = oldest;
    }
    result = one_ago[m];
done:
    if (rows != stack_rows)
        std::free(rows);
    return result;
}

// The largest cutoff of a candidate whose length differs from GOAL_LENGTH by
// no more than its cutoff: the longest such candidate's, (3g + 2) / 2
// characters long, whose cutoff is (length + 2) / 3 (a candidate shorter
// than the goal gets no more than the goal's own length would).
static uint32_t largest_cutoff(size_t goal_length)
{
    size_t longest = (3 * goal_length + 2) / 2;
    uint32_t largest = get_edit_distance_cutoff(goal_length, longest);
    uint32_t same = get_edit_distance_cutoff(goal_length, goal_length);
    return largest > same ? largest : same;
}

const char *find_closest_string(const char *target, const vec<const char *> *candidates)
{
    // A null vector is an empty one.
    ORV_ASSERT_IN(target != nullptr, "find_closest_string");
    if (candidates == nullptr)
        return nullptr;
    size_t goal_length = std::strlen(target);
    // A closest candidate further away than any cutoff is rejected whichever
    // it is, so distances are needed exactly only up to the largest cutoff
    // and below the best distance so far.
    const uint32_t largest = largest_cutoff(goal_length);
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
        uint32_t limit = best_distance - 1 < largest ? best_distance - 1 : largest;
        uint32_t distance = bounded_edit_distance(target, goal_length, candidate, length, limit);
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
