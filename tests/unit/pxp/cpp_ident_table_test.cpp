/*
 * Tests the interning hash table of identifier spellings: hashing, open-addressed lookup and
 * insertion, growth, purging into deleted slots, traversal, adopting a slot array, and the
 * statistics report. The fixture creates a table of 2^order slots and swaps in a node allocator,
 * so each test controls where nodes and spellings live. It keeps every node that an insert
 * actually created and frees them before destroying the table.
 */
#include "pxp/cpp_ident_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace orv;

namespace {

// One line of the statistics report: the label padded to 32 columns.
std::string stat_line(const std::string &label, const std::string &value)
{
    // The label must be shorter than 32 characters for the padding count to make sense.
    return label + std::string(32 - label.size(), ' ') + value + "\n";
}

ident_node *test_node(ident_table *, size_t)
{
    // The node comes back zeroed with no text pointer, so the table stores the spelling in its own
    // text store.
    return static_cast<ident_node *>(calloc(1, sizeof(ident_node)));
}

// A node with its spelling's room after it in one block.
ident_node *node_with_room(ident_table *, size_t text_size)
{
    ident_node *node = static_cast<ident_node *>(calloc(1, sizeof(ident_node) + text_size));
    // Because text is already set, the table is expected to copy the spelling into this room
    // rather than into its store.
    node->text = reinterpret_cast<char *>(node + 1);
    return node;
}

struct IdentTable : testing::Test {
    ident_table *table = nullptr;
    std::vector<ident_node *> made;

    void make(unsigned order)
    {
        table = ident_table_create(order);
        table->alloc_node = test_node;
    }
    // The node of slot I, copied out of its packed slot.
    ident_node *slot_node(uint32_t i) const { return table->slots[i].node; }
    // A node counts as new only when element_count grows, so a repeated spelling is not recorded
    // or freed twice.
    ident_node *insert(const std::string &s)
    {
        uint32_t count = table->element_count;
        ident_node *node = ident_table_lookup(table, s.data(), s.size(), true);
        if (table->element_count != count)
            made.push_back(node);
        return node;
    }
    ~IdentTable() override
    {
        for (ident_node *node : made)
            free(node);
        if (table)
            ident_table_destroy(table);
    }
};

}  // namespace

TEST(IdentHash, FollowsTheMultiplyAndAddRule)
{
    EXPECT_EQ(ident_hash("", 0), 0u);
    // Each byte minus 113 is folded in as hash * 67 plus that difference, and the length is added
    // at the end: 97 - 113 wraps to 0xFFFFFFF0, plus length 1 gives 0xFFFFFFF1.
    EXPECT_EQ(ident_hash("a", 1), 0xFFFFFFF1u);
    EXPECT_EQ(ident_hash("ab", 2), ((97u - 113u) * 67u + 98u - 113u) + 2u);
}

TEST_F(IdentTable, InternsEachSpellingOnce)
{
    make(3);
    ident_node *foo = insert("foo");
    EXPECT_EQ(insert("foo"), foo);
    EXPECT_STREQ(foo->text, "foo");
    EXPECT_EQ(foo->length, 3u);
    EXPECT_EQ(ident_table_lookup(table, "foo", 3, false), foo);
    // A prefix of an interned spelling is another identifier.
    EXPECT_EQ(ident_table_lookup(table, "fo", 2, false), nullptr);
    EXPECT_EQ(table->element_count, 1u);
    // The four searches are two inserts and two plain lookups. Every lookup counts, whether or not
    // it finds or inserts.
    EXPECT_EQ(table->searches, 4u);
    // Spellings are packed end to end, each with its NUL.
    ident_node *bar = insert("bar");
    // "foo" plus its NUL takes 4 bytes, so "bar" starts right after it.
    EXPECT_EQ(bar->text, foo->text + 4);
}

// Spellings with one hash are told apart by their length and text.
TEST_F(IdentTable, SpellingsWithOneHashAreToldApartByText)
{
    make(3);
    const uint32_t hash = 12345;
    // A client-supplied hash bypasses ident_hash, so all three spellings start at the same slot
    // and must be told apart by comparison.
    ident_node *a = ident_table_lookup_hashed(table, "ab", 2, hash, true);
    ident_node *b = ident_table_lookup_hashed(table, "cd", 2, hash, true);
    ident_node *c = ident_table_lookup_hashed(table, "abc", 3, hash, true);
    made = {a, b, c};
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(ident_table_lookup_hashed(table, "ab", 2, hash, false), a);
    EXPECT_EQ(ident_table_lookup_hashed(table, "cd", 2, hash, false), b);
    EXPECT_EQ(ident_table_lookup_hashed(table, "abc", 3, hash, false), c);
    EXPECT_EQ(ident_table_lookup_hashed(table, "ab", 2, hash + 1, false), nullptr);
}

// Growth places each node by the hash its slot keeps, so a node entered
// with a hash of the client's is found with that hash after any number of
// doublings; every slot keeps its node's hash.
TEST_F(IdentTable, GrowthKeepsEveryNodeAndItsHash)
{
    make(3);
    ident_node *odd = ident_table_lookup_hashed(table, "odd", 3, 7, true);
    made.push_back(odd);
    for (int i = 0; i < 1000; i++)
        insert("name" + std::to_string(i));
    // Starting from 8 slots, 1001 entries pass three quarters of 1024 (768) but not of 2048
    // (1536), so the table stops at 2048.
    EXPECT_EQ(table->slot_count, 2048u);
    EXPECT_EQ(table->element_count, 1001u);
    EXPECT_EQ(ident_table_lookup_hashed(table, "odd", 3, 7, false), odd);
    for (int i = 0; i < 1000; i++) {
        std::string s = "name" + std::to_string(i);
        // made[0] is "odd", so the i-th generated name is made[i + 1].
        EXPECT_EQ(ident_table_lookup(table, s.data(), s.size(), false), made[i + 1]) << s;
    }
    for (uint32_t i = 0; i < table->slot_count; i++) {
        ident_slot slot = table->slots[i];
        uint32_t hash = slot.hash;
        if (slot.node != nullptr && slot.node != odd)
            EXPECT_EQ(hash, ident_hash(slot.node->text, slot.node->length)) << i;
    }
}

TEST_F(IdentTable, SpellingInTheNodesOwnBlock)
{
    make(3);
    table->alloc_node = node_with_room;
    ident_node *node = insert("spelled");
    EXPECT_EQ(node->text, reinterpret_cast<const char *>(node + 1));
    EXPECT_STREQ(node->text, "spelled");
    EXPECT_EQ(ident_table_lookup(table, "spelled", 7, false), node);
    // Nothing was placed on the text store, so it holds no open object.
    EXPECT_EQ(obstack_object_size(&table->text_store), 0u);
    // The statistics count no spelling on the text store.
    testing::internal::CaptureStderr();
    ident_table_report_stats(table);
    std::string out = testing::internal::GetCapturedStderr();
    size_t used = obstack_bytes_used(&table->text_store);
    // The 7 is the length of "spelled"; the bracketed figure is whatever the text store reports as
    // bytes used.
    EXPECT_NE(out.find(stat_line("obstack bytes:", "7  (" + std::to_string(used) + "  overhead)")),
              std::string::npos)
        << out;
}

TEST_F(IdentTable, GrowsOnReachingThreeQuarters)
{
    make(3);
    for (int i = 0; i < 5; i++)
        insert("n" + std::to_string(i));
    // Five entries stay below three quarters of 8 slots.
    EXPECT_EQ(table->slot_count, 8u);
    insert("n5");
    // The sixth entry reaches 6 of 8 and doubles the table to 16 slots.
    EXPECT_EQ(table->slot_count, 16u);
    EXPECT_EQ(table->element_count, 6u);
    for (int i = 0; i < 6; i++) {
        std::string s = "n" + std::to_string(i);
        EXPECT_EQ(ident_table_lookup(table, s.data(), s.size(), false), made[i]) << s;
    }
}

TEST_F(IdentTable, PurgedSlotIsReusedWhenItIsTheFirstProbed)
{
    make(4);
    ident_node *x = insert("x");
    ident_table_purge(
        table, [](void *, ident_node *node, void *data) { return int(node == data); }, x);
    EXPECT_EQ(ident_table_lookup(table, "x", 1, false), nullptr);
    uint32_t slot = ident_hash("x", 1) & 15;
    // With 16 slots the home slot is the hash masked by 15, and the purged node leaves the deleted
    // marker there.
    EXPECT_EQ(slot_node(slot), ident_deleted_slot());
    ident_node *again = insert("x");
    EXPECT_NE(again, x);
    EXPECT_EQ(slot_node(slot), again);
    // The purge does not lower element_count, so the second insert of "x" brings it to 2.
    EXPECT_EQ(table->element_count, 2u);
}

TEST_F(IdentTable, DeletedSlotLaterInTheProbeIsNotReused)
{
    // Two spellings with the same first slot: the second one probes on.
    make(4);
    table->owner = this;
    std::string a = "a", b;
    // This search is a brute-force hunt for a two-letter spelling whose home slot, hash & 15,
    // matches that of "a".
    for (char c = 'a'; c <= 'z' && b.empty(); c++)
        for (char d = 'a'; d <= 'z'; d++) {
            std::string s{c, d};
            if ((ident_hash(s.data(), 2) & 15) == (ident_hash("a", 1) & 15)) {
                b = s;
                break;
            }
        }
    ASSERT_FALSE(b.empty());
    ident_node *first = insert(a);
    ident_node *second = insert(b);
    uint32_t home = ident_hash(a.data(), 1) & 15;
    // The probe step is (hash * 17) & 15 forced odd with | 1. An odd step is coprime to 16, so the
    // probe reaches every slot before repeating.
    uint32_t second_slot = (home + (((ident_hash(b.data(), 2) * 17) & 15) | 1)) & 15;
    ASSERT_EQ(slot_node(second_slot), second);
    ident_table_purge(
        table, [](void *, ident_node *node, void *data) { return int(node == data); }, second);
    // A third spelling whose probe meets the deleted slot after a live first
    // slot goes to the next empty slot instead.
    ident_node *again = insert(b);
    // The deleted marker stays in place and the new node goes past it to an empty slot.
    EXPECT_EQ(slot_node(second_slot), ident_deleted_slot());
    EXPECT_NE(again, second);
}

TEST_F(IdentTable, TraversalIsInSlotOrderAndStopsOnZero)
{
    make(5);
    table->owner = this;
    for (const char *s : {"alpha", "beta", "gamma", "delta"})
        insert(s);
    std::vector<ident_node *> seen;
    ident_table_for_each(
        table,
        [](void *, ident_node *node, void *data) {
            static_cast<std::vector<ident_node *> *>(data)->push_back(node);
            // Returning nonzero keeps the traversal going.
            return 1;
        },
        &seen);
    ASSERT_EQ(seen.size(), 4u);
    std::vector<ident_node *> in_slots;
    for (uint32_t i = 0; i < table->slot_count; i++)
        if (slot_node(i) != nullptr)
            in_slots.push_back(slot_node(i));
    EXPECT_EQ(seen, in_slots);

    int calls = 0;
    ident_table_for_each(
        table,
        [](void *, ident_node *, void *data) { return int(++*static_cast<int *>(data) < 2); },
        &calls);
    EXPECT_EQ(calls, 2);
}

TEST_F(IdentTable, ClientTextAllocatorHoldsTheSpellings)
{
    make(3);
    // A captureless lambda is needed to convert to the allocator's function pointer, so the blocks
    // live in a static vector rather than a capture.
    static std::vector<void *> blocks;
    blocks.clear();
    table->alloc_text = [](size_t size) {
        blocks.push_back(malloc(size));
        return blocks.back();
    };
    ident_node *node = insert("zz");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(static_cast<const void *>(node->text), blocks[0]);
    EXPECT_STREQ(node->text, "zz");
    // The test frees the spelling's block itself after the checks.
    free(blocks[0]);
}

TEST_F(IdentTable, LoadAdoptsAnotherSlotArray)
{
    make(3);
    // calloc zeroes the slots, so the adopted array starts with four empty slots.
    ident_slot *slots = static_cast<ident_slot *>(calloc(4, sizeof(ident_slot)));
    ident_table_load(table, slots, 4, 0, true);
    EXPECT_EQ(table->slot_count, 4u);
    insert("q");
    EXPECT_EQ(ident_table_lookup(table, "q", 1, false), made[0]);
}

TEST_F(IdentTable, StatisticsReport)
{
    make(3);
    for (const char *s : {"ab", "abcd"})
        insert(s);
    ident_table_lookup(table, "none", 4, false);
    testing::internal::CaptureStderr();
    ident_table_report_stats(table);
    std::string out = testing::internal::GetCapturedStderr();
    // There are two identifiers, of lengths 2 and 4, which gives a mean of 3.00 and a deviation of
    // 1.00. Two inserts in three searches give 0.6667 inserts per search.
    for (const std::string &line :
         {"\nString pool\n" + stat_line("entries:", "2"), stat_line("identifiers:", "2 (100.00%)"),
          stat_line("slots:", "8"), stat_line("deleted:", "0"), stat_line("table size:", "32 "),
          stat_line("coll/search:", "0.0000"), stat_line("ins/search:", "0.6667"),
          stat_line("avg. entry:", "3.00 bytes (+/- 1.00)"), stat_line("longest entry:", "4")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
}

TEST_F(IdentTable, StatisticsOfAnEmptyTableAreZeros)
{
    make(3);
    testing::internal::CaptureStderr();
    ident_table_report_stats(table);
    std::string out = testing::internal::GetCapturedStderr();
    // With no entries or searches, every ratio and average prints as zero.
    for (const std::string &line :
         {stat_line("entries:", "0"), stat_line("identifiers:", "0 (0.00%)"),
          stat_line("coll/search:", "0.0000"), stat_line("ins/search:", "0.0000"),
          stat_line("avg. entry:", "0.00 bytes (+/- 0.00)"), stat_line("longest entry:", "0")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
}
