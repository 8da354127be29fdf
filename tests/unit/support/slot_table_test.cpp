/*
 * Exercises slot_table, a hash table that keeps elements directly in a prime-sized slot array and
 * hands callers a pointer to a slot, which they fill themselves. A counting allocator tracks every
 * live block, so each test's teardown can prove that the record and the slot array were freed. The
 * same allocator can be made to fail from a chosen call on, to drive the out-of-memory paths.
 * Tests cover prime sizing, growth and shrinking, reuse of deleted slots, the order of the delete
 * callback, the allocator variants, and a seeded random comparison against std::set.
 */
#include "support/slot_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace orv;

namespace {

// A zeroing allocator that records the blocks it holds and can be told to
// fail from a given call on.
struct block_counter {
    // Blocks handed out and not yet freed; teardown requires it empty, and the sizing test expects
    // exactly two while one table is alive.
    std::set<void *> live;
    // Only advances while failure is armed, because the increment sits behind the fail_from check.
    int calls = 0;
    int fail_from = -1;  // number of the first call that fails, or -1
};

// Global so the plain allocator hooks, which take no context, can reach it; SetUp resets it for
// each test.
block_counter counter;

void *counted_calloc(size_t count, size_t size)
{
    // With fail_from 1, the first call sees calls 0 and succeeds, the second sees 1 and fails, and
    // so do all calls after it.
    if (counter.fail_from >= 0 && counter.calls++ >= counter.fail_from)
        return nullptr;
    void *block = std::calloc(count, size);
    counter.live.insert(block);
    return block;
}

void counted_free(void *block)
{
    // Freeing a block this allocator never handed out, or freeing one twice, fails the test here.
    EXPECT_EQ(counter.live.erase(block), 1u);
    std::free(block);
}

void *counted_calloc_arg(void *argument, size_t count, size_t size)
{
    // The argument form must pass back the context pointer it was given at creation.
    EXPECT_EQ(argument, &counter);
    return counted_calloc(count, size);
}

void counted_free_arg(void *argument, void *block)
{
    EXPECT_EQ(argument, &counter);
    counted_free(block);
}

// Elements are C strings.
uint32_t hash_text(const void *element)
{
    return string_hash(static_cast<const char *>(element));
}

int equal_text(const void *element, const void *key)
{
    // Nonzero means the element matches the key.
    return std::strcmp(static_cast<const char *>(element), static_cast<const char *>(key)) == 0;
}

std::vector<std::string> deleted_elements;
void record_delete(void *element)
{
    deleted_elements.push_back(static_cast<const char *>(element));
}

// Asks for a slot with insertion allowed and fills it only if empty, so inserting a text already
// present keeps the pointer stored first.
void insert(slot_table *table, const char *text)
{
    void **slot = slot_table_find_slot(table, text, true);
    ASSERT_NE(slot, nullptr);
    if (*slot == nullptr)
        *slot = const_cast<char *>(text);
}

class SlotTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        counter = {};
        deleted_elements.clear();
    }
    // Every test must free all it allocated, including partly built tables on the failure paths.
    void TearDown() override { EXPECT_TRUE(counter.live.empty()); }

    // Goes through the allocator form so every block passes through counted_calloc and
    // counted_free.
    slot_table *create(size_t hint, slot_delete_fn delete_fn = nullptr)
    {
        return slot_table_create_with_allocator(hint, hash_text, equal_text, delete_fn,
                                                counted_calloc, counted_free);
    }
};

}  // namespace

TEST_F(SlotTableTest, SizesComeFromThePrimeTable)
{
    // A hint maps to the smallest listed prime at or above it: 0 and 7 give 7, 8 gives 13, and 128
    // gives 251.
    for (auto [hint, size] :
         {std::pair<size_t, uint32_t>{0, 7}, {7, 7}, {8, 13}, {127, 127}, {128, 251}}) {
        slot_table *table = create(hint);
        EXPECT_EQ(slot_table_size(table), size) << hint;
        // size_prime_index must name the prime table row for the current size.
        EXPECT_EQ(hash_table_primes[table->size_prime_index].prime, size);
        EXPECT_EQ(slot_table_elements(table), 0u);
        EXPECT_EQ(slot_table_collisions(table), 0.0);
        EXPECT_EQ(counter.live.size(), 2u);  // record and slots
        slot_table_delete(table);
    }
}

TEST(SlotTablePrimes, IndexAndFailure)
{
    EXPECT_EQ(slot_table_prime_index(0), 0u);
    EXPECT_EQ(slot_table_prime_index(12), 1u);
    // Index 29 holds 4294967291, the largest listed prime; a request one above it has no prime to
    // fit and aborts with this message.
    EXPECT_EQ(slot_table_prime_index(4294967291u), 29u);
    EXPECT_EXIT(slot_table_prime_index(4294967292u), ::testing::KilledBySignal(SIGABRT),
                "^Cannot find prime bigger than 4294967292\n$");
}

TEST_F(SlotTableTest, ExpandsOnTheInsertionThatFindsSixOfSevenInUse)
{
    slot_table *table = create(7);
    const char *texts[] = {"a", "b", "c", "d", "e", "f", "g"};
    // Six inserts fill six of seven slots without growth; the check fires on the next insertion,
    // before it adds.
    for (int i = 0; i < 6; i++)
        insert(table, texts[i]);
    EXPECT_EQ(slot_table_size(table), 7u);
    insert(table, texts[6]);  // 7 x 3 <= 6 x 4: expands to the prime >= 12
    EXPECT_EQ(slot_table_size(table), 13u);
    // All seven elements survive the rehash, and there are no deleted slots for element_count to
    // include here.
    EXPECT_EQ(table->element_count, 7u);
    for (const char *text : texts)
        EXPECT_EQ(slot_table_find(table, text), text);
    EXPECT_EQ(slot_table_find(table, "h"), nullptr);
    // Without insertion, an absent key gives null rather than a free slot.
    EXPECT_EQ(slot_table_find_slot(table, "h", false), nullptr);
    slot_table_delete(table);
}

TEST_F(SlotTableTest, RemovalAndReinsertionReuseTheDeletedSlot)
{
    slot_table *table = create(13, record_delete);
    insert(table, "one");
    insert(table, "two");
    insert(table, "three");
    // Kept to show that a later insertion of the same key lands in this very slot.
    void **slot = slot_table_find_slot(table, "two", false);
    slot_table_remove(table, "two");
    EXPECT_EQ(deleted_elements, std::vector<std::string>{"two"});
    EXPECT_EQ(slot_table_elements(table), 2u);
    // element_count still counts the deleted slot; slot_table_elements takes deleted_count off,
    // giving 3 - 1 = 2.
    EXPECT_EQ(table->element_count, 3u);
    EXPECT_EQ(table->deleted_count, 1u);
    EXPECT_EQ(slot_table_find(table, "two"), nullptr);
    slot_table_remove(table, "absent");  // nothing happens
    EXPECT_EQ(table->deleted_count, 1u);

    static char two_again[] = "two";
    // Asking for "two" again returns the deleted slot, emptied to null; it counts as live again,
    // so deleted_count drops to 0 while element_count stays 3.
    void **again = slot_table_find_slot(table, two_again, true);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(*again, nullptr);
    *again = two_again;
    EXPECT_EQ(table->element_count, 3u);
    EXPECT_EQ(table->deleted_count, 0u);
    // Lookup now yields the new array, not the literal inserted earlier.
    EXPECT_EQ(slot_table_find(table, "two"), two_again);
    slot_table_delete(table);
}

TEST_F(SlotTableTest, ClearSlotDeletesTheElement)
{
    slot_table *table = create(7, record_delete);
    insert(table, "x");
    void **slot = slot_table_find_slot(table, "x", false);
    slot_table_clear_slot(table, slot);
    EXPECT_EQ(deleted_elements, std::vector<std::string>{"x"});
    EXPECT_EQ(slot_table_elements(table), 0u);
    // Clearing the same slot twice aborts, as does a pointer one past the end of the slot array.
    EXPECT_EXIT(slot_table_clear_slot(table, slot), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(slot_table_clear_slot(table, table->slots + table->size),
                ::testing::KilledBySignal(SIGABRT), "");
    slot_table_delete(table);
}

TEST_F(SlotTableTest, DeleteAndEmptyCallTheDeleteFunctionLastSlotFirst)
{
    slot_table *table = create(31, record_delete);
    const char *texts[] = {"p", "q", "r", "s"};
    for (const char *text : texts)
        insert(table, text);
    std::vector<std::string> expected;
    // Walks the slots from the last index down to 0, the order in which the delete callback must
    // see the elements.
    for (uint32_t i = table->size; i-- > 0;)
        if (table->slots[i] != nullptr)
            expected.push_back(static_cast<const char *>(table->slots[i]));
    slot_table_empty(table);
    EXPECT_EQ(deleted_elements, expected);
    EXPECT_EQ(table->element_count, 0u);
    // A 31-slot table keeps its size on emptying; contrast the huge table below.
    EXPECT_EQ(slot_table_size(table), 31u);
    for (uint32_t i = 0; i < table->size; i++)
        EXPECT_EQ(table->slots[i], nullptr);

    insert(table, "p");
    // Clearing first leaves only what slot_table_delete itself reports.
    deleted_elements.clear();
    slot_table_delete(table);
    EXPECT_EQ(deleted_elements, std::vector<std::string>{"p"});
}

TEST_F(SlotTableTest, EmptyingAHugeTableMakesItSmall)
{
    // A hint of 262145 gives 524287 slots; after emptying, the table has 509 slots, row 6 of the
    // prime table.
    slot_table *table = create(262145);
    EXPECT_EQ(slot_table_size(table), 524287u);
    insert(table, "big");
    slot_table_empty(table);
    EXPECT_EQ(slot_table_size(table), 509u);
    EXPECT_EQ(table->size_prime_index, 6u);
    EXPECT_EQ(slot_table_find(table, "big"), nullptr);
    insert(table, "small");
    EXPECT_EQ(slot_table_elements(table), 1u);
    slot_table_delete(table);
}

TEST_F(SlotTableTest, EmptyingAHugeTableWithoutMemoryKeepsItsSlots)
{
    slot_table *table = create(262145);
    insert(table, "big");
    // Every allocation from here on fails, so no smaller slot array can be had; emptying still
    // drops the element and keeps the old size.
    counter.fail_from = 0;
    slot_table_empty(table);
    EXPECT_EQ(slot_table_size(table), 524287u);
    EXPECT_EQ(slot_table_find(table, "big"), nullptr);
    EXPECT_EQ(table->element_count, 0u);
    slot_table_delete(table);
}

TEST_F(SlotTableTest, TraverseShrinksASparseTableAndStopsOnZero)
{
    slot_table *table = create(61);
    insert(table, "a");
    insert(table, "b");
    insert(table, "c");
    std::vector<std::string> seen;
    // The noresize form visits all three elements and leaves all 61 slots.
    slot_table_traverse_noresize(
        table,
        [](void **slot, void *data) {
            static_cast<std::vector<std::string> *>(data)->push_back(static_cast<char *>(*slot));
            return 1;
        },
        &seen);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(slot_table_size(table), 61u);

    seen.clear();
    // The plain form shrinks the sparse table and stops visiting once the callback returns 0, so
    // only one element is seen.
    slot_table_traverse(
        table,
        [](void **slot, void *data) {
            static_cast<std::vector<std::string> *>(data)->push_back(static_cast<char *>(*slot));
            return 0;
        },
        &seen);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(slot_table_size(table), 7u);  // 3 x 8 < 61: shrunk to the prime >= 6
    slot_table_delete(table);
}

TEST_F(SlotTableTest, AllocationFailuresGiveNull)
{
    // Failing from call 0 denies even the record.
    counter.fail_from = 0;
    EXPECT_EQ(create(7), nullptr);
    counter = {};
    counter.fail_from = 1;  // the record is had, the slots are not
    EXPECT_EQ(create(7), nullptr);
    // A half-built table must give its record back.
    EXPECT_TRUE(counter.live.empty());

    counter = {};
    slot_table *table = create(7);
    for (const char *text : {"a", "b", "c", "d", "e", "f"})
        insert(table, text);
    // calls stayed 0 while failure was disarmed, so this arms failure at the very next allocation.
    counter.fail_from = counter.calls;  // the expansion fails
    // The insertion that needs growth gives null and leaves the table as it was: 7 slots and all
    // six elements.
    EXPECT_EQ(slot_table_find_slot(table, "g", true), nullptr);
    EXPECT_EQ(slot_table_size(table), 7u);
    // Failure is still armed, so a direct expand reports 0.
    EXPECT_EQ(slot_table_expand(table), 0);
    EXPECT_NE(slot_table_find(table, "f"), nullptr);
    EXPECT_EQ(slot_table_elements(table), 6u);
    slot_table_delete(table);
}

TEST_F(SlotTableTest, ArgumentFormAllocatesAndFreesThroughTheArgument)
{
    // The argument form gives null just as the plain form does when the slot allocation fails.
    counter.fail_from = 1;
    EXPECT_EQ(slot_table_create_with_arg(7, hash_text, equal_text, nullptr, &counter,
                                         counted_calloc_arg, counted_free_arg),
              nullptr);
    EXPECT_TRUE(counter.live.empty());
    counter = {};
    slot_table *table = slot_table_create_with_arg(7, hash_text, equal_text, nullptr, &counter,
                                                   counted_calloc_arg, counted_free_arg);
    ASSERT_NE(table, nullptr);
    // With the argument allocator in use, the plain alloc_fn field stays null.
    EXPECT_EQ(table->alloc_fn, nullptr);
    for (const char *text : {"a", "b", "c", "d", "e", "f", "g", "h"})
        insert(table, text);
    // Eight inserts pass the growth point, yet only two blocks stay live, so the old slot array
    // went back through counted_free_arg.
    EXPECT_EQ(slot_table_size(table), 13u);
    EXPECT_EQ(counter.live.size(), 2u);
    slot_table_delete(table);
}

TEST_F(SlotTableTest, SetFunctionsReplacesTheAllocatorAndHooks)
{
    slot_table *table = slot_table_create_typed(7, hash_text, equal_text, nullptr, counted_calloc,
                                                counted_calloc, nullptr);
    // The record and slots came from counted_calloc, and teardown passes only if the replacement
    // free function releases them; record_delete then sees "z" when the table is deleted.
    slot_table_set_functions(table, hash_text, equal_text, record_delete, &counter,
                             counted_calloc_arg, counted_free_arg);
    insert(table, "z");
    slot_table_delete(table);
    EXPECT_EQ(deleted_elements, std::vector<std::string>{"z"});
}

TEST(SlotTable, TheLibraryFormsWork)
{
    // The library forms use the default allocator, so this test sits outside the fixture and its
    // teardown check.
    slot_table *table = slot_table_create(0, default_pointer_hash, default_pointer_equal, nullptr);
    int x = 0;
    void **slot = slot_table_find_slot(table, &x, true);
    *slot = &x;
    EXPECT_EQ(slot_table_find(table, &x), &x);
    slot_table_delete(table);
    table = slot_table_try_create(100, hash_text, equal_text, nullptr);
    ASSERT_NE(table, nullptr);
    // A hint of 100 gives 127 slots.
    EXPECT_EQ(slot_table_size(table), 127u);
    slot_table_delete(table);
}

TEST_F(SlotTableTest, AgreesWithASetUnderRandomOperations)
{
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; i++)
        keys.push_back("k" + std::to_string(i * 7919));
    std::set<std::string> model;
    slot_table *table = create(0);
    // A fixed seed makes the 50000 operations repeatable.
    std::mt19937 random(29);
    for (int step = 0; step < 50000; step++) {
        const std::string &key = keys[random() % keys.size()];
        switch (random() % 3) {
        case 0:
            insert(table, key.c_str());
            model.insert(key);
            // The load stays under three quarters plus slack: with 13 slots, 10 elements pass (40
            // < 43) but 11 would not (44).
            ASSERT_LT(uint64_t(table->element_count) * 4, uint64_t(table->size) * 3 + 4);
            break;
        case 1:
            slot_table_remove(table, key.c_str());
            model.erase(key);
            break;
        default:
            // Presence in the table must match presence in the model.
            ASSERT_EQ(slot_table_find(table, key.c_str()) != nullptr, model.count(key) == 1);
        }
        ASSERT_EQ(slot_table_elements(table), model.size());
    }
    size_t seen = 0;
    slot_table_traverse(
        table,
        [](void **, void *data) {
            ++*static_cast<size_t *>(data);
            return 1;
        },
        &seen);
    EXPECT_EQ(seen, model.size());
    // This workload must leave a nonzero collision figure.
    EXPECT_GT(slot_table_collisions(table), 0.0);
    slot_table_delete(table);
}
