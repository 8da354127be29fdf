// The system's own array sort: a top-down merge sort whose short runs are
// ordered by fixed sorting networks, with branch-free selection of element
// pointers. Passing the element size complemented (~size) asks for a stable
// sort. Scratch space is (count / 2) * size bytes: on the stack up to 256
// bytes, else from malloc_or_exit.
#pragma once

#include <cstddef>

namespace orv {

using sort_comparator = int (*)(const void *a, const void *b);
using sort_data_comparator = int (*)(const void *a, const void *b, void *data);

// Sorts COUNT elements of ELEMENT_SIZE bytes at BASE in place; a negative
// comparator result means A sorts before B. With the top bit of
// ELEMENT_SIZE set the size is ~ELEMENT_SIZE and equal elements keep their
// order; otherwise they may be reordered.
void sort_array(void *base, size_t count, size_t element_size, sort_comparator comparator);
// The same with a comparator that receives DATA as its third argument.
void sort_array_with_data(void *base, size_t count, size_t element_size,
                          sort_data_comparator comparator, void *data);
// sort_array with the complemented element size.
void stable_sort_array(void *base, size_t count, size_t element_size, sort_comparator comparator);

}  // namespace orv
