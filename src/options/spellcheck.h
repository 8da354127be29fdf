// Edit distances and the choice of the closest string, shared by the
// misspelling hints of options, enumeration values and sanitizer names. The
// distance is the restricted Damerau-Levenshtein distance (insertions,
// deletions, substitutions and transpositions of neighbours, each costing 1),
// bytes compared exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/vec.h"

namespace orv {

// Both lengths non-zero.
uint32_t string_edit_distance_core(const char *s, size_t s_length, const char *t, size_t t_length);
// An empty side gives the other side's length.
uint32_t edit_distance_of_spans(const char *s, size_t s_length, const char *t, size_t t_length);
uint32_t edit_distance_of_strings(const char *s, const char *t);

// The largest distance accepted between strings of these lengths.
uint32_t get_edit_distance_cutoff(size_t goal_length, size_t candidate_length);

// The closest candidate to TARGET within the cutoff, the first of equally
// close ones; null for none, for an exact match and for an empty (null)
// vector.
const char *find_closest_string(const char *target, const vec<const char *> *candidates);

}  // namespace orv
