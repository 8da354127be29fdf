// vec: a growable vector whose header {allocated (31 bits) with the
// embedded-storage bit on top, count} precedes its elements in one block. A
// null vector has no header at all; the operations that may reallocate take
// the pointer by reference. Heap vectors grow with realloc_or_exit by the
// rule of calculate_allocation_1; a first allocation takes max (4, needed).
// A vector in embedded storage (inside an owning object) is never
// reallocated or freed: when it must grow it moves to the heap.
// Elements are moved with memcpy, so T must be trivially copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "support/assertion.h"
#include "support/sort.h"
#include "support/xalloc.h"

namespace orv {

// The new allocation of a vector that must grow from ALLOCATED slots to
// hold DESIRED elements: 0 becomes 4, below 16 doubles, from 16 on grows by
// half, and at least DESIRED. ALLOCATED < DESIRED is required.
uint32_t calculate_allocation_1(uint32_t allocated, uint32_t desired);

template <typename T>
struct alignas(alignof(T) > alignof(uint32_t) ? alignof(T) : alignof(uint32_t)) vec {
    static_assert(std::is_trivially_copyable_v<T>);

    uint32_t allocated : 31;
    uint32_t uses_embedded_storage : 1;
    uint32_t count;

    T *address() { return reinterpret_cast<T *>(this + 1); }
    const T *address() const { return reinterpret_cast<const T *>(this + 1); }
    T &operator[](uint32_t i)
    {
        ORV_ASSERT(i < count);
        return address()[i];
    }
    const T &operator[](uint32_t i) const
    {
        ORV_ASSERT(i < count);
        return address()[i];
    }
    T *begin() { return address(); }
    T *end() { return address() + count; }
    const T *begin() const { return address(); }
    const T *end() const { return address() + count; }
};

// Largest allocation the 31-bit field can hold.
constexpr uint32_t vec_max_allocation = 0x7fffffff;

template <typename T>
inline uint32_t vec_length(const vec<T> *v)
{
    return v != nullptr ? v->count : 0;
}

template <typename T>
inline bool vec_is_empty(const vec<T> *v)
{
    return vec_length(v) == 0;
}

// Whether N more elements fit without growing.
template <typename T>
inline bool vec_space(const vec<T> *v, uint32_t n)
{
    return v != nullptr ? v->allocated - v->count >= n : n == 0;
}

// Prepares STORAGE, which has room for CAPACITY elements behind the header
// inside an owning object, as an empty vector in embedded storage.
template <typename T>
void vec_embedded_init(vec<T> *storage, uint32_t capacity)
{
    storage->allocated = capacity;
    storage->uses_embedded_storage = 1;
    storage->count = 0;
}

// Makes room for N more elements: exactly N with EXACT, else by the growth
// rule.
template <typename T>
void vec_reserve(vec<T> *&v, uint32_t n, bool exact = false)
{
    if (vec_space(v, n))
        return;
    uint32_t count = vec_length(v);
    ORV_ASSERT(n <= vec_max_allocation - count);
    uint32_t needed = count + n;
    uint32_t allocation;
    if (exact)
        allocation = needed;
    else if (v == nullptr || v->uses_embedded_storage)
        allocation = needed > 4 ? needed : 4;
    else
        allocation = calculate_allocation_1(v->allocated, needed);
    if (allocation > vec_max_allocation)
        allocation = vec_max_allocation;
    size_t bytes = sizeof(vec<T>) + size_t(allocation) * sizeof(T);

    vec<T> *grown;
    if (v != nullptr && v->uses_embedded_storage) {
        grown = static_cast<vec<T> *>(malloc_or_exit(bytes));
        if (count != 0)
            std::memcpy(static_cast<void *>(grown->address()), v->address(), count * sizeof(T));
    } else {
        grown = static_cast<vec<T> *>(realloc_or_exit(v, bytes));
    }
    grown->allocated = allocation;
    grown->uses_embedded_storage = 0;
    grown->count = count;
    v = grown;
}

template <typename T>
inline void vec_reserve_exact(vec<T> *&v, uint32_t n)
{
    vec_reserve(v, n, true);
}

// Appends X and returns the new element.
template <typename T>
T *vec_push(vec<T> *&v, const T &x)
{
    vec_reserve(v, 1);
    T *slot = v->address() + v->count++;
    *slot = x;
    return slot;
}

template <typename T>
T vec_pop(vec<T> *v)
{
    ORV_ASSERT(vec_length(v) != 0);
    return v->address()[--v->count];
}

template <typename T>
T &vec_last(vec<T> *v)
{
    ORV_ASSERT(vec_length(v) != 0);
    return v->address()[v->count - 1];
}

// Sets the length to N >= the current length; the new elements are
// uninitialised.
template <typename T>
void vec_grow(vec<T> *&v, uint32_t n, bool exact = false)
{
    uint32_t count = vec_length(v);
    ORV_ASSERT(n >= count);
    if (n == count)
        return;
    vec_reserve(v, n - count, exact);
    v->count = n;
}

// As vec_grow, with the new elements zeroed.
template <typename T>
void vec_grow_cleared(vec<T> *&v, uint32_t n, bool exact = false)
{
    uint32_t count = vec_length(v);
    vec_grow(v, n, exact);
    if (n != count)
        std::memset(static_cast<void *>(v->address() + count), 0, (n - count) * sizeof(T));
}

// Sets the length to N <= the current length.
template <typename T>
void vec_truncate(vec<T> *v, uint32_t n)
{
    ORV_ASSERT(n <= vec_length(v));
    if (v != nullptr)
        v->count = n;
}

// Inserts X before element I (I may be the length).
template <typename T>
void vec_insert(vec<T> *&v, uint32_t i, const T &x)
{
    ORV_ASSERT(i <= vec_length(v));
    vec_reserve(v, 1);
    T *slot = v->address() + i;
    std::memmove(static_cast<void *>(slot + 1), slot, (v->count - i) * sizeof(T));
    *slot = x;
    v->count++;
}

// Removes element I, keeping the order of the others.
template <typename T>
void vec_ordered_remove(vec<T> *v, uint32_t i)
{
    ORV_ASSERT(i < vec_length(v));
    T *slot = v->address() + i;
    std::memmove(static_cast<void *>(slot), slot + 1, (v->count - i - 1) * sizeof(T));
    v->count--;
}

// Removes element I by moving the last element into its place.
template <typename T>
void vec_unordered_remove(vec<T> *v, uint32_t i)
{
    ORV_ASSERT(i < vec_length(v));
    v->address()[i] = v->address()[--v->count];
}

// Sorts the elements with sort_array.
template <typename T>
void vec_sort(vec<T> *v, int (*comparator)(const void *, const void *))
{
    if (v != nullptr)
        sort_array(v->address(), v->count, sizeof(T), comparator);
}

// Releases a heap vector's block. Out of line, so that where a vector in
// embedded storage is freed the compiler never sees a free of that storage.
void vec_release_block(void *block);

// Frees a heap vector (embedded storage belongs to its owner) and makes V
// null.
template <typename T>
void vec_free(vec<T> *&v)
{
    if (v != nullptr && !v->uses_embedded_storage)
        vec_release_block(v);
    v = nullptr;
}

}  // namespace orv
