// The identifier table: interns spellings so that every distinct spelling
// has exactly one node. Open addressing with double hashing over a
// power-of-two slot array kept at most three-quarters full. Each slot keeps
// the spelling's hash beside the node pointer, so that probing passes other
// nodes and growth rehashes without reading them. Nodes come from the
// client's node allocator, which returns a zeroed node and may give it room
// for its spelling in its own block; otherwise spellings are packed end to
// end on the table's obstack (or given to a client text allocator). The
// table fills in text and length. Traversal is in slot order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pxp/cpp_ident_node.h"
#include "support/obstack.h"

namespace orv {

struct ident_table;

// Returns a zeroed node. A client that keeps the spelling in the node's own
// block points the node's text at TEXT_SIZE bytes of room there (the
// spelling and its NUL), which the table fills; a null text lets the table
// place the spelling.
using ident_node_allocator = ident_node *(*)(ident_table *table, size_t text_size);
using ident_text_allocator = void *(*)(size_t size);
// Traversal and purge callbacks get the table's owner; a traversal callback
// returning 0 stops the walk, a purge predicate returning non-zero deletes.
using ident_callback = int (*)(void *owner, ident_node *node, void *data);

// A slot holding this value is deleted; a null slot is empty.
inline ident_node *ident_deleted_slot()
{
    return reinterpret_cast<ident_node *>(~static_cast<uintptr_t>(0));
}

// A slot: null node empty, ident_deleted_slot() deleted, else a node and
// the hash of its spelling. Packed into 12 bytes: a unit of a million
// names has four million slots.
struct __attribute__((packed)) ident_slot {
    ident_node *node;
    uint32_t hash;
};

struct ident_table {
    obstack text_store;
    ident_slot *slots;
    ident_node_allocator alloc_node;
    ident_text_allocator alloc_text;  // null: spellings go on text_store
    uint32_t slot_count;              // a power of two
    uint32_t element_count;           // nodes inserted; never decreases
    void *owner;
    uint32_t searches;
    uint32_t collisions;
    bool owns_slots;
};

// h = h * 67 + c - 113 over the bytes, then plus the length (modulo 2^32).
uint32_t ident_hash(const char *text, size_t length);

ident_table *ident_table_create(unsigned order);
void ident_table_destroy(ident_table *table);

// Null when absent and INSERT is false.
ident_node *ident_table_lookup(ident_table *table, const char *text, size_t length, bool insert);
ident_node *ident_table_lookup_hashed(ident_table *table, const char *text, size_t length,
                                      uint32_t hash, bool insert);

void ident_table_for_each(ident_table *table, ident_callback callback, void *data);
// Marks the slots of the nodes the predicate accepts deleted; nodes and
// spellings stay, and the element count does not change.
void ident_table_purge(ident_table *table, ident_callback predicate, void *data);
// Installs a slot array read from elsewhere (a precompiled header).
void ident_table_load(ident_table *table, ident_slot *slots, uint32_t slot_count,
                      uint32_t element_count, bool owns);

// Writes the table's statistics to the standard error stream.
void ident_table_report_stats(const ident_table *table);

}  // namespace orv
