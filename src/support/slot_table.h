// slot_table: the general hash table of pointers. The client supplies hash,
// equality and element-delete functions; every slot holds one pointer (0
// empty, 1 deleted, anything else an element), with open addressing and
// double hashing over a table of primes. The table expands before an
// insertion would fill three quarters of it and shrinks on expansion when
// less than one-eighth is live. Tables made with a caller's allocator report
// memory shortage by a null result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "support/hashing.h"

namespace orv {

using slot_hash_fn = uint32_t (*)(const void *element);
using slot_eq_fn = int (*)(const void *element, const void *key);
using slot_delete_fn = void (*)(void *element);
using slot_alloc_fn = void *(*)(size_t count, size_t size);  // zeroed block or null
using slot_free_fn = void (*)(void *block);
using slot_alloc_arg_fn = void *(*)(void *argument, size_t count, size_t size);
using slot_free_arg_fn = void (*)(void *argument, void *block);
using slot_traverse_fn = int (*)(void **slot, void *data);  // 0 stops the walk

struct slot_table {
    slot_hash_fn hash_fn;
    slot_eq_fn eq_fn;
    slot_delete_fn delete_fn;  // or null
    void **slots;
    uint32_t size;           // a prime of hash_table_primes
    uint32_t element_count;  // slots in use, deleted ones included
    uint32_t deleted_count;
    uint32_t searches;
    uint32_t collisions;
    slot_alloc_fn alloc_fn;
    slot_free_fn free_fn;
    void *alloc_argument;
    slot_alloc_arg_fn alloc_with_arg_fn;
    slot_free_arg_fn free_with_arg_fn;
    uint32_t size_prime_index;
};

// Index of the first prime >= N; beyond the last prime, prints
// "Cannot find prime bigger than N" and aborts.
uint32_t slot_table_prime_index(size_t n);

// The record from TABLE_ALLOC_FN (1, record size), the slots from
// SLOTS_ALLOC_FN (size, pointer size); null when either fails.
slot_table *slot_table_create_typed(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                                    slot_delete_fn delete_fn, slot_alloc_fn table_alloc_fn,
                                    slot_alloc_fn slots_alloc_fn, slot_free_fn free_fn);
slot_table *slot_table_create_with_allocator(size_t size_hint, slot_hash_fn hash_fn,
                                             slot_eq_fn eq_fn, slot_delete_fn delete_fn,
                                             slot_alloc_fn alloc_fn, slot_free_fn free_fn);
// With calloc_or_exit and free: never null.
slot_table *slot_table_create(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                              slot_delete_fn delete_fn);
// With the C library's calloc and free: null when memory is short.
slot_table *slot_table_try_create(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                                  slot_delete_fn delete_fn);
slot_table *slot_table_create_with_arg(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                                       slot_delete_fn delete_fn, void *argument,
                                       slot_alloc_arg_fn alloc_fn, slot_free_arg_fn free_fn);
void slot_table_set_functions(slot_table *table, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                              slot_delete_fn delete_fn, void *argument, slot_alloc_arg_fn alloc_fn,
                              slot_free_arg_fn free_fn);

void *slot_table_find(slot_table *table, const void *key);
void *slot_table_find_with_hash(slot_table *table, const void *key, uint32_t hash);
// With INSERT the slot may be empty (the caller stores the element there);
// null when an expansion fails for want of memory. Without INSERT, null
// when KEY is absent.
void **slot_table_find_slot(slot_table *table, const void *key, bool insert);
void **slot_table_find_slot_with_hash(slot_table *table, const void *key, uint32_t hash,
                                      bool insert);
void slot_table_remove(slot_table *table, const void *key);
void slot_table_remove_with_hash(slot_table *table, const void *key, uint32_t hash);
// SLOT must lie in the table and hold an element, else the program aborts.
void slot_table_clear_slot(slot_table *table, void **slot);

// Deletes every element (last slot first) and frees the slots and the record.
void slot_table_delete(slot_table *table);
// Deletes every element; a table of more than 262144 slots gets 509 new ones.
void slot_table_empty(slot_table *table);

// Rebuilds the table without deleted slots, resized when more than half
// full or less than one-eighth used; 0 when no memory (table unchanged).
int slot_table_expand(slot_table *table);

// Calls CALLBACK for every element in slot order until it returns 0; first
// shrinks a table of more than 32 slots that is less than one-eighth used.
void slot_table_traverse(slot_table *table, slot_traverse_fn callback, void *data);
void slot_table_traverse_noresize(slot_table *table, slot_traverse_fn callback, void *data);

uint32_t slot_table_elements(const slot_table *table);  // live elements
uint32_t slot_table_size(const slot_table *table);
double slot_table_collisions(const slot_table *table);  // collisions per search

}  // namespace orv
