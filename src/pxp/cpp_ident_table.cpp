// Identifier table: hashing, probing, growth, traversal and statistics.

#include "pxp/cpp_ident_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "support/xalloc.h"

namespace orv {

uint32_t ident_hash(const char *text, size_t length)
{
    uint32_t h = 0;
    for (size_t i = 0; i < length; i++)
        h = h * 67 + static_cast<unsigned char>(text[i]) - 113;
    return h + static_cast<uint32_t>(length);
}

// A zeroed array of COUNT slots, its pages asked of the system at once. A
// large array comes zeroed and untouched from the system, and probes read
// and inserts write its slots in no order: each page would otherwise cost a
// fault when a probe first reads it and a second when an insert writes it.
static ident_slot *new_slots(uint32_t count)
{
    void *slots = calloc_or_exit(count, sizeof(ident_slot));
    moxit_prefault(slots, size_t(count) * sizeof(ident_slot));
    return static_cast<ident_slot *>(slots);
}

ident_table *ident_table_create(unsigned order)
{
    ident_table *table = static_cast<ident_table *>(calloc_or_exit(1, sizeof(ident_table)));
    obstack_setup(&table->text_store, 0, 0, malloc_or_exit, free);
    // Spellings are packed end to end without padding.
    table->text_store.alignment_mask = 0;
    table->slot_count = 1u << order;
    table->slots = new_slots(table->slot_count);
    table->owns_slots = true;
    return table;
}

void ident_table_destroy(ident_table *table)
{
    obstack_release_to(&table->text_store, nullptr);
    if (table->owns_slots)
        free(table->slots);
    free(table);
}

ident_node *ident_table_lookup(ident_table *table, const char *text, size_t length, bool insert)
{
    return ident_table_lookup_hashed(table, text, length, ident_hash(text, length), insert);
}

static bool ident_matches(const ident_slot &slot, const char *text, size_t length, uint32_t hash)
{
    return slot.hash == hash && slot.node->length == length &&
           memcmp(slot.node->text, text, length) == 0;
}

static uint32_t ident_probe_step(uint32_t hash, uint32_t mask)
{
    return ((hash * 17) & mask) | 1;
}

// Doubles the slot array; each node goes to the first empty slot of its
// probe sequence in slot order, found from the hash its slot keeps.
static void ident_table_expand(ident_table *table)
{
    uint32_t count = table->slot_count * 2;
    uint32_t mask = count - 1;
    ident_slot *slots = new_slots(count);
    // The first slot of each node's sequence is fetched a few nodes ahead:
    // in a large table each one is a cache miss, and so they overlap.
    const uint32_t ahead = 16;
    for (uint32_t i = 0; i < table->slot_count; i++) {
        if (i + ahead < table->slot_count)
            __builtin_prefetch(&slots[table->slots[i + ahead].hash & mask], 1);
        const ident_slot &old = table->slots[i];
        if (old.node == nullptr || old.node == ident_deleted_slot())
            continue;
        uint32_t index = old.hash & mask;
        uint32_t step = ident_probe_step(old.hash, mask);
        while (slots[index].node != nullptr)
            index = (index + step) & mask;
        slots[index] = old;
    }
    if (table->owns_slots)
        free(table->slots);
    table->slots = slots;
    table->slot_count = count;
    table->owns_slots = true;
}

ident_node *ident_table_lookup_hashed(ident_table *table, const char *text, size_t length,
                                      uint32_t hash, bool insert)
{
    uint32_t mask = table->slot_count - 1;
    uint32_t index = hash & mask;
    uint32_t remembered = table->slot_count;
    table->searches++;

    // Every slot of the probe sequence is known from the hash, so the next
    // two are fetched while this one is read: in a large table each is a
    // cache miss, and a probe that goes on finds its slots on the way.
    uint32_t step = ident_probe_step(hash, mask);
    __builtin_prefetch(&table->slots[(index + step) & mask]);
    __builtin_prefetch(&table->slots[(index + 2 * step) & mask]);
    const ident_slot *slot = &table->slots[index];
    if (slot->node != nullptr) {
        if (slot->node == ident_deleted_slot())
            remembered = index;
        else if (ident_matches(*slot, text, length, hash))
            return slot->node;
        for (;;) {
            table->collisions++;
            index = (index + step) & mask;
            __builtin_prefetch(&table->slots[(index + 2 * step) & mask]);
            slot = &table->slots[index];
            if (slot->node == nullptr)
                break;
            if (slot->node == ident_deleted_slot()) {
                // Only a deleted first slot lets later deleted slots replace it.
                if (remembered != table->slot_count)
                    remembered = index;
            } else if (ident_matches(*slot, text, length, hash)) {
                return slot->node;
            }
        }
    }
    if (!insert)
        return nullptr;
    if (remembered != table->slot_count)
        index = remembered;

    ident_node *node = table->alloc_node(table, length + 1);
    table->slots[index] = ident_slot{node, hash};
    node->length = static_cast<uint32_t>(length);
    char *copy = const_cast<char *>(node->text);
    if (copy == nullptr)
        copy = static_cast<char *>(table->alloc_text != nullptr
                                       ? table->alloc_text(length + 1)
                                       : obstack_alloc(&table->text_store, length + 1));
    memcpy(copy, text, length);
    copy[length] = 0;
    node->text = copy;
    table->element_count++;
    if (uint64_t(table->element_count) * 4 >= uint64_t(table->slot_count) * 3)
        ident_table_expand(table);
    return node;
}

void ident_table_for_each(ident_table *table, ident_callback callback, void *data)
{
    for (uint32_t i = 0; i < table->slot_count; i++) {
        ident_node *node = table->slots[i].node;
        if (node != nullptr && node != ident_deleted_slot() &&
            callback(table->owner, node, data) == 0)
            return;
    }
}

void ident_table_purge(ident_table *table, ident_callback predicate, void *data)
{
    for (uint32_t i = 0; i < table->slot_count; i++) {
        ident_node *node = table->slots[i].node;
        if (node != nullptr && node != ident_deleted_slot() &&
            predicate(table->owner, node, data) != 0)
            table->slots[i].node = ident_deleted_slot();
    }
}

void ident_table_load(ident_table *table, ident_slot *slots, uint32_t slot_count,
                      uint32_t element_count, bool owns)
{
    if (table->owns_slots)
        free(table->slots);
    table->slots = slots;
    table->slot_count = slot_count;
    table->element_count = element_count;
    table->owns_slots = owns;
}

// Byte counts below 10240 as they are, then in kilobytes up to 10485759,
// then in megabytes.
static unsigned long ident_scaled(size_t value)
{
    if (value < 10240)
        return value;
    if (value <= 10485759)
        return value / 1024;
    return value / 1048576;
}

static char ident_unit(size_t value)
{
    return value < 10240 ? ' ' : value <= 10485759 ? 'k' : 'M';
}

// Square root by Newton's iteration, started from the value itself, until a
// step is no larger than 0.0001 either way; 0 for a value that rounding made
// negative.
static double ident_sqrt(double value)
{
    if (value <= 0)
        return 0;
    double x = value;
    for (;;) {
        double step = (x * x - value) / (2 * x);
        x -= step;
        if (step <= 0.0001 && step >= -0.0001)
            return x;
    }
}

// A / B, or 0 when B is 0 (an empty table has no averages).
static double ident_ratio(double a, double b)
{
    return b == 0 ? 0 : a / b;
}

void ident_table_report_stats(const ident_table *table)
{
    unsigned long deleted = 0, identifiers = 0, longest = 0;
    size_t total = 0, stored = 0;
    double squares = 0;
    for (uint32_t i = 0; i < table->slot_count; i++) {
        const ident_node *node = table->slots[i].node;
        if (node == nullptr)
            continue;
        if (node == ident_deleted_slot()) {
            deleted++;
            continue;
        }
        identifiers++;
        total += node->length;
        // A spelling kept in its node's own block follows the node.
        if (node->text != reinterpret_cast<const char *>(node + 1))
            stored += node->length;
        squares += double(node->length) * node->length;
        if (node->length > longest)
            longest = node->length;
    }
    unsigned long elements = table->element_count;
    fprintf(stderr, "\nString pool\n%-32s%lu\n", "entries:", elements);
    fprintf(stderr, "%-32s%lu (%.2f%%)\n", "identifiers:", identifiers,
            ident_ratio(identifiers * 100.0, elements));
    fprintf(stderr, "%-32s%lu\n", "slots:", static_cast<unsigned long>(table->slot_count));
    fprintf(stderr, "%-32s%lu\n", "deleted:", deleted);
    if (table->alloc_text != nullptr) {
        fprintf(stderr, "%-32s%lu%c\n", "KGC bytes:", ident_scaled(total), ident_unit(total));
    } else {
        size_t overhead = obstack_bytes_used(&table->text_store) - stored;
        fprintf(stderr, "%-32s%lu%c (%lu%c overhead)\n", "obstack bytes:", ident_scaled(total),
                ident_unit(total), ident_scaled(overhead), ident_unit(overhead));
    }
    size_t table_bytes = size_t(table->slot_count) * 4;
    fprintf(stderr, "%-32s%lu%c\n", "table size:", ident_scaled(table_bytes),
            ident_unit(table_bytes));
    fprintf(stderr, "%-32s%.4f\n", "coll/search:", ident_ratio(table->collisions, table->searches));
    fprintf(stderr, "%-32s%.4f\n", "ins/search:", ident_ratio(elements, table->searches));
    double mean = ident_ratio(total, elements);
    fprintf(stderr, "%-32s%.2f bytes (+/- %.2f)\n", "avg. entry:", mean,
            ident_sqrt(ident_ratio(squares, elements) - mean * mean));
    fprintf(stderr, "%-32s%lu\n", "longest entry:", longest);
}

}  // namespace orv
