// Merge sort with sorting networks for runs of up to 5 (3 when stable)
// elements. Inside the networks and the merge loop no branch depends on a
// comparison: the comparator's sign is turned into an XOR mask that selects
// between two element pointers.
#include "support/sort.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/xalloc.h"

namespace orv {

namespace {

constexpr size_t stack_scratch_size = 256;

// The fields every sort needs; the two context kinds add the comparator.
struct sort_state {
    char *output;  // where the network writes its run
    size_t count;  // elements of the current run
    size_t element_size;
    size_t network_limit;
};

struct sort_context {
    sort_comparator comparator;
    sort_state state;
    int compare(const char *a, const char *b) const { return comparator(a, b); }
};

struct sort_data_context {
    void *data;
    sort_data_comparator comparator;
    sort_state state;
    int compare(const char *a, const char *b) const { return comparator(a, b, data); }
};

// a ^ b when A sorts strictly before B, else 0.
template <typename Context>
inline uintptr_t less_select(const Context &c, uintptr_t a, uintptr_t b)
{
    intptr_t mask = static_cast<intptr_t>(
        c.compare(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b)));
    mask >>= sizeof(intptr_t) * 8 - 1;
    return (a ^ b) & static_cast<uintptr_t>(mask);
}

// Swaps P and Q exactly when Q sorts strictly before P.
template <typename Context>
inline void compare_exchange(const Context &c, uintptr_t &p, uintptr_t &q)
{
    uintptr_t x = less_select(c, q, p);
    p ^= x;
    q ^= x;
}

// Writes the N elements at E to the output in this order. All values are
// read before any is written, since the output may be the input.
inline void write_run(const sort_state &s, const uintptr_t *e, size_t n)
{
    char *out = s.output;
    size_t size = s.element_size;
    if (size == 4) {
        uint32_t values[5];
        for (size_t i = 0; i < n; i++)
            std::memcpy(&values[i], reinterpret_cast<const char *>(e[i]), 4);
        for (size_t i = 0; i < n; i++)
            std::memcpy(out + i * 4, &values[i], 4);
        return;
    }
    size_t offset = 0;
    for (; offset + sizeof(uintptr_t) <= size; offset += sizeof(uintptr_t)) {
        uintptr_t words[5];
        for (size_t i = 0; i < n; i++)
            std::memcpy(&words[i], reinterpret_cast<const char *>(e[i]) + offset,
                        sizeof(uintptr_t));
        for (size_t i = 0; i < n; i++)
            std::memcpy(out + i * size + offset, &words[i], sizeof(uintptr_t));
    }
    for (; offset < size; offset++) {
        char bytes[5];
        for (size_t i = 0; i < n; i++)
            bytes[i] = reinterpret_cast<const char *>(e[i])[offset];
        for (size_t i = 0; i < n; i++)
            out[i * size + offset] = bytes[i];
    }
}

// Sorts the run of 2 to 5 elements at INPUT into the context's output.
template <typename Context>
void network_sort(const Context &c, char *input)
{
    const sort_state &s = c.state;
    size_t n = s.count;
    uintptr_t e[5] = {};
    for (size_t i = 0; i < n; i++)
        e[i] = reinterpret_cast<uintptr_t>(input + i * s.element_size);
    compare_exchange(c, e[0], e[1]);
    if (n == 3) {
        compare_exchange(c, e[1], e[2]);
        compare_exchange(c, e[0], e[1]);
    }
    if (n <= 3) {
        write_run(s, e, n);
        return;
    }
    if (n == 5) {
        compare_exchange(c, e[3], e[4]);
        compare_exchange(c, e[2], e[4]);
    }
    compare_exchange(c, e[2], e[3]);
    if (n == 5) {
        compare_exchange(c, e[0], e[3]);
        compare_exchange(c, e[1], e[4]);
    }
    compare_exchange(c, e[0], e[2]);
    compare_exchange(c, e[1], e[3]);
    compare_exchange(c, e[1], e[2]);
    write_run(s, e, n);
}

inline void copy_element(char *to, const char *from, size_t size)
{
    if (size == 4) {
        uint32_t word;
        std::memcpy(&word, from, 4);
        std::memcpy(to, &word, 4);
    } else {
        std::memcpy(to, from, size);
    }
}

// Sorts N elements from INPUT to OUTPUT (which may be the same place) with
// the temporary area TEMP, which receives the left half when they are.
template <typename Context>
void merge_sort(Context &c, char *input, size_t n, char *output, char *temp)
{
    sort_state &s = c.state;
    if (n <= s.network_limit) {
        s.output = output;
        s.count = n;
        network_sort(c, input);
        return;
    }
    size_t size = s.element_size;
    size_t left_count = n / 2;
    size_t left_bytes = left_count * size;
    char *middle = input + left_bytes;
    char *right = output + left_bytes;
    char *left = input == output ? temp : input;
    merge_sort(c, middle, n - left_count, right, temp);
    merge_sort(c, input, left_count, left, middle);

    char *left_end = left + left_bytes;
    char *right_end = output + n * size;
    char *out = output;
    if (c.compare(right, left_end - size) < 0) {
        do {
            uintptr_t l = reinterpret_cast<uintptr_t>(left);
            uintptr_t r = reinterpret_cast<uintptr_t>(right);
            uintptr_t x = less_select(c, r, l);
            copy_element(out, reinterpret_cast<const char *>(l ^ x), size);
            out += size;
            // All ones when the right element was taken.
            size_t took_right = static_cast<size_t>(0) - static_cast<size_t>(x != 0);
            right += size & took_right;
            left += size & ~took_right;
        } while (right != right_end && out != right);
    }
    std::memcpy(out, left, static_cast<size_t>(left_end - left));
}

template <typename Context>
void sort_with_context(Context &c, void *base, size_t count, size_t element_size)
{
    if (count < 2)
        return;
    sort_state &s = c.state;
    s.network_limit = 5;
    if (element_size & ~(SIZE_MAX >> 1)) {
        element_size = ~element_size;
        s.network_limit = 3;
    }
    s.element_size = element_size;
    alignas(std::max_align_t) char stack_scratch[stack_scratch_size];
    size_t scratch_size = (count / 2) * element_size;
    char *scratch = scratch_size <= stack_scratch_size
                        ? stack_scratch
                        : static_cast<char *>(malloc_or_exit(scratch_size));
    char *start = static_cast<char *>(base);
    merge_sort(c, start, count, start, scratch);
    if (scratch != stack_scratch)
        std::free(scratch);
}

}  // namespace

void sort_array(void *base, size_t count, size_t element_size, sort_comparator comparator)
{
    sort_context c{comparator, {}};
    sort_with_context(c, base, count, element_size);
}

void sort_array_with_data(void *base, size_t count, size_t element_size,
                          sort_data_comparator comparator, void *data)
{
    sort_data_context c{data, comparator, {}};
    sort_with_context(c, base, count, element_size);
}

void stable_sort_array(void *base, size_t count, size_t element_size, sort_comparator comparator)
{
    sort_array(base, count, ~element_size, comparator);
}

}  // namespace orv
