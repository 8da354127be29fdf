// The pointer hash table: creation with the various allocators, probing,
// expansion, removal and traversal.
#include "support/slot_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/hash_table_probe.h"
#include "support/xalloc.h"

namespace orv {

// Marks of a slot that holds no element.
static void *const empty_slot = nullptr;
// A pointer of value 1 marks a slot whose element was removed, so probes go past it; element
// pointers must therefore never be 0 or 1.
static void *const deleted_slot = reinterpret_cast<void *>(uintptr_t{1});

static inline bool slot_has_element(const void *value)
{
    return value != empty_slot && value != deleted_slot;
}

static inline probe_entry slot_kind(const void *value)
{
    return value == empty_slot     ? probe_entry::empty
           : value == deleted_slot ? probe_entry::deleted
                                   : probe_entry::live;
}

// The probe sequence of KEY with HASH in TABLE.
static probe_result probe_slots(slot_table *table, const void *key, uint32_t hash)
{
    // Every probe through this path counts as one search and adds its collisions, which gives the
    // ratio that slot_table_collisions reports; the rebuild in slot_table_expand bypasses this
    // path and counts nothing.
    table->searches++;
    void **slots = table->slots;
    return hash_table_probe(
        hash, hash_table_primes[table->size_prime_index], &table->collisions,
        [&](uint32_t index) { return slot_kind(slots[index]); },
        [&](uint32_t index) { return table->eq_fn(slots[index], key) != 0; });
}

uint32_t slot_table_prime_index(size_t n)
{
    uint32_t index = prime_table_index(n);
    if (index == prime_table_rows) {
        std::fprintf(stderr, "Cannot find prime bigger than %lu\n", static_cast<unsigned long>(n));
        std::abort();
    }
    return index;
}

// A zeroed slot array through the argument form when it is set, else through
// the plain allocator; null when there is no memory.
static void **allocate_slots(slot_table *table, size_t count)
{
    // The argument form takes precedence, so once slot_table_set_functions gives a plain-allocator
    // table an argument allocator, new slot arrays come from that allocator.
    if (table->alloc_with_arg_fn != nullptr)
        return static_cast<void **>(
            table->alloc_with_arg_fn(table->alloc_argument, count, sizeof(void *)));
    return static_cast<void **>(table->alloc_fn(count, sizeof(void *)));
}

// Releases a block of the table with the plain free function, else with
// the argument form.
static void release_block(slot_table *table, void *block)
{
    // The order is reversed from allocate_slots: a plain free function wins, and when neither is
    // set the block is not released.
    if (table->free_fn != nullptr)
        table->free_fn(block);
    else if (table->free_with_arg_fn != nullptr)
        table->free_with_arg_fn(table->alloc_argument, block);
}

static void store_shape(slot_table *table, uint32_t index, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                        slot_delete_fn delete_fn)
{
    table->hash_fn = hash_fn;
    table->eq_fn = eq_fn;
    table->delete_fn = delete_fn;
    table->size = hash_table_primes[index].prime;
    table->size_prime_index = index;
    // Counters start at zero; the slots and the allocator fields are left for the caller to set.
    table->element_count = table->deleted_count = 0;
    table->searches = table->collisions = 0;
}

slot_table *slot_table_create_typed(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                                    slot_delete_fn delete_fn, slot_alloc_fn table_alloc_fn,
                                    slot_alloc_fn slots_alloc_fn, slot_free_fn free_fn)
{
    // The prime is chosen before anything is allocated, so a hint beyond the last prime aborts
    // without leaving memory behind.
    uint32_t index = slot_table_prime_index(size_hint);
    slot_table *table = static_cast<slot_table *>(table_alloc_fn(1, sizeof(slot_table)));
    if (table == nullptr)
        return nullptr;
    // The slots must come back zeroed, since a zero pointer is the empty mark.
    table->slots =
        static_cast<void **>(slots_alloc_fn(hash_table_primes[index].prime, sizeof(void *)));
    if (table->slots == nullptr) {
        if (free_fn != nullptr)
            free_fn(table);
        return nullptr;
    }
    store_shape(table, index, hash_fn, eq_fn, delete_fn);
    table->alloc_fn = slots_alloc_fn;
    table->free_fn = free_fn;
    table->alloc_argument = nullptr;
    table->alloc_with_arg_fn = nullptr;
    table->free_with_arg_fn = nullptr;
    return table;
}

slot_table *slot_table_create_with_allocator(size_t size_hint, slot_hash_fn hash_fn,
                                             slot_eq_fn eq_fn, slot_delete_fn delete_fn,
                                             slot_alloc_fn alloc_fn, slot_free_fn free_fn)
{
    return slot_table_create_typed(size_hint, hash_fn, eq_fn, delete_fn, alloc_fn, alloc_fn,
                                   free_fn);
}

slot_table *slot_table_create(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                              slot_delete_fn delete_fn)
{
    return slot_table_create_with_allocator(size_hint, hash_fn, eq_fn, delete_fn, calloc_or_exit,
                                            std::free);
}

slot_table *slot_table_try_create(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                                  slot_delete_fn delete_fn)
{
    return slot_table_create_with_allocator(size_hint, hash_fn, eq_fn, delete_fn, std::calloc,
                                            std::free);
}

slot_table *slot_table_create_with_arg(size_t size_hint, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                                       slot_delete_fn delete_fn, void *argument,
                                       slot_alloc_arg_fn alloc_fn, slot_free_arg_fn free_fn)
{
    // Same steps as slot_table_create_typed, with ARGUMENT passed to every allocation and release.
    uint32_t index = slot_table_prime_index(size_hint);
    slot_table *table = static_cast<slot_table *>(alloc_fn(argument, 1, sizeof(slot_table)));
    if (table == nullptr)
        return nullptr;
    table->slots =
        static_cast<void **>(alloc_fn(argument, hash_table_primes[index].prime, sizeof(void *)));
    if (table->slots == nullptr) {
        if (free_fn != nullptr)
            free_fn(argument, table);
        return nullptr;
    }
    store_shape(table, index, hash_fn, eq_fn, delete_fn);
    table->alloc_fn = nullptr;
    table->free_fn = nullptr;
    table->alloc_argument = argument;
    table->alloc_with_arg_fn = alloc_fn;
    table->free_with_arg_fn = free_fn;
    return table;
}

void slot_table_set_functions(slot_table *table, slot_hash_fn hash_fn, slot_eq_fn eq_fn,
                              slot_delete_fn delete_fn, void *argument, slot_alloc_arg_fn alloc_fn,
                              slot_free_arg_fn free_fn)
{
    // Slots are not rehashed, so every element already stored must hash the same way under the new
    // HASH_FN; the plain allocator fields are left as they are.
    table->hash_fn = hash_fn;
    table->eq_fn = eq_fn;
    table->delete_fn = delete_fn;
    table->alloc_argument = argument;
    table->alloc_with_arg_fn = alloc_fn;
    table->free_with_arg_fn = free_fn;
}

int slot_table_expand(slot_table *table)
{
    // The rebuild drops deleted slots, so only live elements count toward the new size.
    uint32_t live = table->element_count - table->deleted_count;
    uint32_t index = table->size_prime_index;
    // Resizes when more than half full or, above 32 slots, less than one-eighth used; otherwise
    // the prime stays and only the deleted marks go. With 40 live in 509 slots, 320 < 509, so the
    // new size is the first prime at or above 80.
    if (uint64_t(live) * 2 > table->size || (uint64_t(live) * 8 < table->size && table->size > 32))
        index = slot_table_prime_index(size_t(live) * 2);
    const prime_modulus_entry &row = hash_table_primes[index];

    void **slots = allocate_slots(table, row.prime);
    // Nothing has been changed yet, so a failed allocation leaves the table intact.
    if (slots == nullptr)
        return 0;
    void **old_slots = table->slots;
    uint32_t old_size = table->size;
    table->slots = slots;
    table->size = row.prime;
    table->size_prime_index = index;
    table->element_count = live;
    table->deleted_count = 0;

    for (uint32_t i = 0; i < old_size; i++) {
        void *element = old_slots[i];
        if (!slot_has_element(element))
            continue;
        // The new array holds no deleted marks and no duplicates, so an equality that never
        // matches sends each element to a free slot of its probe; passing no collision counter
        // keeps the statistics to real searches.
        uint32_t slot = hash_table_probe(
                            table->hash_fn(element), row, nullptr,
                            [&](uint32_t index) { return slot_kind(slots[index]); },
                            [](uint32_t) { return false; })
                            .index;
        slots[slot] = element;
    }
    // The old array is released only after every element has moved, through the table's own free
    // function.
    release_block(table, old_slots);
    return 1;
}

void *slot_table_find_with_hash(slot_table *table, const void *key, uint32_t hash)
{
    probe_result probe = probe_slots(table, key, hash);
    // HASH must equal what hash_fn gives for KEY, or the probe searches the wrong sequence.
    return probe.found ? table->slots[probe.index] : nullptr;
}

void *slot_table_find(slot_table *table, const void *key)
{
    return slot_table_find_with_hash(table, key, table->hash_fn(key));
}

void **slot_table_find_slot_with_hash(slot_table *table, const void *key, uint32_t hash,
                                      bool insert)
{
    // Checked before the probe, since an expansion moves every element. Deleted slots count here:
    // with 509 slots the rebuild starts at 382 in use, as 1527 <= 1528. It runs even when KEY
    // turns out to be present.
    if (insert && uint64_t(table->size) * 3 <= uint64_t(table->element_count) * 4 &&
        slot_table_expand(table) == 0)
        return nullptr;

    probe_result probe = probe_slots(table, key, hash);
    if (probe.found)
        return &table->slots[probe.index];
    if (!insert)
        return nullptr;
    // The caller must store a real element in the returned slot, because the counters below
    // already count it.
    void **slot = &table->slots[probe.insertion_index()];
    // Reusing a deleted slot trades a deleted mark for an element, so element_count stays as it
    // is; the slot is reset to empty so the caller sees null there, just as with a new slot.
    if (probe.first_deleted != probe_result::no_deleted_entry) {
        table->deleted_count--;
        *slot = empty_slot;
    } else {
        table->element_count++;
    }
    return slot;
}

void **slot_table_find_slot(slot_table *table, const void *key, bool insert)
{
    return slot_table_find_slot_with_hash(table, key, table->hash_fn(key), insert);
}

// Deletes the element of SLOT and marks the slot deleted.
static void delete_slot_element(slot_table *table, void **slot)
{
    // The element is handed to delete_fn before its pointer is overwritten; element_count keeps
    // counting the slot, now as a deleted one.
    if (table->delete_fn != nullptr)
        table->delete_fn(*slot);
    *slot = deleted_slot;
    table->deleted_count++;
}

void slot_table_remove_with_hash(slot_table *table, const void *key, uint32_t hash)
{
    void **slot = slot_table_find_slot_with_hash(table, key, hash, false);
    if (slot != nullptr)
        delete_slot_element(table, slot);
}

void slot_table_remove(slot_table *table, const void *key)
{
    slot_table_remove_with_hash(table, key, table->hash_fn(key));
}

void slot_table_clear_slot(slot_table *table, void **slot)
{
    // Aborts on a pointer outside the array, or on a slot that is empty or already deleted, since
    // deleting it would pass a mark to delete_fn.
    if (slot < table->slots || slot >= table->slots + table->size || !slot_has_element(*slot))
        std::abort();
    delete_slot_element(table, slot);
}

// Calls the delete function on every element, from the last slot to the first.
static void delete_all_elements(slot_table *table)
{
    if (table->delete_fn == nullptr)
        return;
    // The test i-- > 0 counts an unsigned index down to zero without wrapping.
    for (uint32_t i = table->size; i-- > 0;)
        if (slot_has_element(table->slots[i]))
            table->delete_fn(table->slots[i]);
}

void slot_table_delete(slot_table *table)
{
    delete_all_elements(table);
    // The slots go first: release_block reads the free functions from the record, so the record
    // must be released last.
    release_block(table, table->slots);
    release_block(table, table);
}

void slot_table_empty(slot_table *table)
{
    delete_all_elements(table);
    void **fresh = nullptr;
    if (table->size > 262144) {
        // A huge table is replaced by a small one; when that cannot be had,
        // the old slots are kept and cleared below.
        uint32_t index = slot_table_prime_index(256);
        fresh = allocate_slots(table, hash_table_primes[index].prime);
        if (fresh != nullptr) {
            release_block(table, table->slots);
            table->slots = fresh;
            table->size = hash_table_primes[index].prime;
            table->size_prime_index = index;
        }
    }
    // Either path leaves every slot empty: a fresh array comes zeroed, and a kept one is cleared
    // here.
    if (fresh == nullptr)
        std::memset(table->slots, 0, table->size * sizeof(void *));
    // The search and collision counts are kept, so slot_table_collisions keeps its history.
    table->element_count = 0;
    table->deleted_count = 0;
}

void slot_table_traverse_noresize(slot_table *table, slot_traverse_fn callback, void *data)
{
    for (uint32_t i = 0; i < table->size; i++)
        if (slot_has_element(table->slots[i]) && callback(&table->slots[i], data) == 0)
            return;
}

void slot_table_traverse(slot_table *table, slot_traverse_fn callback, void *data)
{
    // The shrink test uses live elements only; if the rebuild fails for want of memory, the walk
    // goes on over the old array.
    if (uint64_t(slot_table_elements(table)) * 8 < table->size && table->size > 32)
        slot_table_expand(table);
    slot_table_traverse_noresize(table, callback, data);
}

uint32_t slot_table_elements(const slot_table *table)
{
    return table->element_count - table->deleted_count;
}

uint32_t slot_table_size(const slot_table *table)
{
    return table->size;
}

double slot_table_collisions(const slot_table *table)
{
    // A table that has never been searched reports 0 instead of dividing by zero.
    if (table->searches == 0)
        return 0.0;
    return static_cast<double>(table->collisions) / static_cast<double>(table->searches);
}

}  // namespace orv
