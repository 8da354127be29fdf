/*
 * Unit tests for an open-addressing hash table whose entries are stored by value and whose hashing
 * and key comparison come from a descriptor type. The helpers route inserts through
 * hash_table_find_slot_with_hash with the insert flag set, and look-ups through
 * hash_table_find_with_hash. Each test creates a table, checks its size, element, deleted and
 * counter fields, and releases it. Entries borrow their key pointers, so the key strings must
 * outlive the table.
 */
#include "support/hash_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace orv;

namespace {

// Key is a borrowed pointer; a table never copies the characters.
struct name_entry {
    const char *key;
    int value;
};

// Hashes keys with string_hash and compares them by content with strcmp, so a look-up takes a bare
// C string rather than a whole entry.
struct name_descriptor {
    using value_type = name_entry;
    using compare_type = const char *;
    static uint32_t hash(const value_type &entry) { return string_hash(entry.key); }
    static bool equal(const value_type &entry, const compare_type &key)
    {
        return std::strcmp(entry.key, key) == 0;
    }
};

// Every key hashes alike, so all keys share one probe sequence.
struct colliding_descriptor : name_descriptor {
    static uint32_t hash(const value_type &) { return 12345; }
};

// Asks for the key's slot with insert set; a slot that is not live (empty, or a reused deleted
// one) gets the new entry, while a live match is returned untouched.
template <typename D>
name_entry *insert(hash_table<D> *table, const char *key, int value, uint32_t hash)
{
    name_entry *entry = hash_table_find_slot_with_hash(table, key, hash, true);
    if (!hash_table_entry_live(*entry))
        *entry = {key, value};
    return entry;
}

// Must use the same hash as name_descriptor::hash, or entries would land elsewhere than expansion
// rehashes them.
name_entry *insert(hash_table<name_descriptor> *table, const char *key, int value)
{
    return insert(table, key, value, string_hash(key));
}

// Returns nullptr when the key is absent or its entry was deleted.
name_entry *find(hash_table<name_descriptor> *table, const char *key)
{
    return hash_table_find_with_hash(table, key, string_hash(key));
}

// Keys that outlive the tables of a test.
std::vector<std::string> make_keys(size_t n)
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; i++)
        keys.push_back("key" + std::to_string(i));
    return keys;
}

}  // namespace

// Each case gives the index of the smallest tabulated prime at or above n: 7 maps to index 0 and 8
// to index 1, so the first prime is 7, and 13 and 14 show the second is 13.
TEST(HashTablePrimes, HigherPrimeIndex)
{
    struct {
        size_t n;
        uint32_t index;
    } cases[] = {{0, 0},  {7, 0},    {8, 1},    {13, 1},           {14, 2},          {31, 2},
                 {32, 3}, {2039, 8}, {2040, 9}, {2147483648u, 29}, {4294967291u, 29}};
    for (const auto &c : cases)
        EXPECT_EQ(hash_table_higher_prime_index(c.n), c.index) << c.n;
    EXPECT_EQ(hash_table_primes[29].prime, 4294967291u);
}

TEST(HashTablePrimesDeath, BeyondTheLastPrimeIsAFatalAssertion)
{
    // One past the last prime has no index, so the call dies with exit code 4 and a message naming
    // the function.
    EXPECT_EXIT(hash_table_higher_prime_index(4294967292u), ::testing::ExitedWithCode(4),
                "in hash_table_higher_prime_index, at ");
}

TEST(HashTablePrimesDeath, CheckingFailureReportsAndAsserts)
{
    // The message must start the output and be followed by the internal error line naming the
    // function.
    EXPECT_EXIT(hashtab_chk_error(), ::testing::ExitedWithCode(4),
                "^hash table checking failed: equal operator returns true for a pair of values "
                "with a different hash value\n.*internal compiler error: in hashtab_chk_error");
}

// A hint of 13 is itself prime, so it is used as is at index 1.
TEST(HashTable, CreateTakesThePrimeForTheHint)
{
    // The third argument is kept in garbage_collected and the fourth in second_flag.
    for (bool collected : {false, true}) {
        hash_table<name_descriptor> table;
        hash_table_create(&table, 13, collected, true);
        EXPECT_EQ(table.size, 13u);
        EXPECT_EQ(table.size_prime_index, 1u);
        EXPECT_EQ(table.elements, 0u);
        EXPECT_EQ(table.deleted, 0u);
        EXPECT_EQ(table.garbage_collected, collected);
        EXPECT_TRUE(table.second_flag);
        for (uint32_t i = 0; i < table.size; i++)
            EXPECT_TRUE(hash_table_entry_empty(table.entries[i]));
        hash_table_release(&table);
    }
    hash_table<name_descriptor> table;
    // 64 is above 61, the next tabulated prime, so the table takes 127.
    hash_table_create(&table, 64, false, false);
    EXPECT_EQ(table.size, 127u);
    hash_table_release(&table);
}

TEST(HashTable, ExpandsOnTheInsertionThatFindsThreeQuartersInUse)
{
    std::vector<std::string> keys = make_keys(11);
    hash_table<name_descriptor> table;
    hash_table_create(&table, 13, false, false);
    // At nine elements 9 x 4 = 36 < 39, so the tenth insertion still fits without growth.
    for (int i = 0; i < 10; i++)
        insert(&table, keys[i].c_str(), i);
    EXPECT_EQ(table.size, 13u);
    EXPECT_EQ(table.elements, 10u);
    // 10 x 4 >= 13 x 3: this insertion expands first, to the prime >= 20.
    insert(&table, keys[10].c_str(), 10);
    EXPECT_EQ(table.size, 31u);
    EXPECT_EQ(table.size_prime_index, 2u);
    EXPECT_EQ(table.elements, 11u);
    for (int i = 0; i < 11; i++) {
        name_entry *entry = find(&table, keys[i].c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->value, i);
    }
    // A look-up of a present key with insert returns its entry unchanged.
    EXPECT_EQ(insert(&table, keys[3].c_str(), 99)->value, 3);
    // The unchanged look-up adds no element.
    EXPECT_EQ(table.elements, 11u);
    hash_table_release(&table);
}

TEST(HashTable, ExpansionShrinksAMostlyDeletedTable)
{
    std::vector<std::string> keys = make_keys(40);
    hash_table<name_descriptor> table;
    hash_table_create(&table, 61, true, false);
    ASSERT_EQ(table.size, 61u);
    for (int i = 0; i < 40; i++)
        insert(&table, keys[i].c_str(), i);
    ASSERT_EQ(table.size, 61u);
    for (int i = 3; i < 40; i++)
        hash_table_delete_entry(&table, find(&table, keys[i].c_str()));
    EXPECT_EQ(table.elements, 40u);
    EXPECT_EQ(table.deleted, 37u);
    // Only 3 entries are live, below an eighth of 61, so the table shrinks to 7 and drops every
    // deleted entry.
    hash_table_expand(&table);
    EXPECT_EQ(table.size, 7u);
    EXPECT_EQ(table.elements, 3u);
    EXPECT_EQ(table.deleted, 0u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(find(&table, keys[i].c_str())->value, i);
    EXPECT_EQ(find(&table, keys[3].c_str()), nullptr);
    hash_table_release(&table);
}

TEST(HashTable, ExpansionKeepsTheSizeWhenTheLoadIsModerate)
{
    std::vector<std::string> keys = make_keys(20);
    hash_table<name_descriptor> table;
    hash_table_create(&table, 61, false, false);
    for (int i = 0; i < 20; i++)
        insert(&table, keys[i].c_str(), i);
    for (int i = 0; i < 5; i++)
        hash_table_delete_entry(&table, find(&table, keys[i].c_str()));
    hash_table_expand(&table);  // 15 live: neither more than half nor below an eighth
    EXPECT_EQ(table.size, 61u);
    EXPECT_EQ(table.elements, 15u);
    // Even without a resize, expanding rehashes the live entries and clears the deleted count.
    EXPECT_EQ(table.deleted, 0u);
    hash_table_release(&table);
}

TEST(HashTable, InsertionReusesTheFirstDeletedEntryOfItsProbeSequence)
{
    hash_table<colliding_descriptor> table;
    hash_table_create(&table, 13, false, false);
    // With one shared hash, a, b and c fill consecutive positions of a single probe sequence.
    name_entry *a = insert(&table, "a", 1, 12345);
    name_entry *b = insert(&table, "b", 2, 12345);
    name_entry *c = insert(&table, "c", 3, 12345);
    ASSERT_TRUE(a != b && b != c);
    hash_table_delete_entry(&table, b);
    // A key behind a deleted entry is still found.
    EXPECT_EQ(hash_table_find_with_hash(&table, "c", 12345), c);
    EXPECT_EQ(hash_table_find_with_hash(&table, "b", 12345), nullptr);
    hash_table_delete_entry(&table, c);
    EXPECT_EQ(table.deleted, 2u);
    EXPECT_EQ(hash_table_find_with_hash(&table, "c", 12345), nullptr);

    // The insert look-up passes a, takes b's deleted slot as the first reusable one, and keeps
    // probing past c only to check that "d" is absent.
    name_entry *d = hash_table_find_slot_with_hash(&table, "d", 12345, true);
    EXPECT_EQ(d, b);
    // A reused slot comes back empty, so the helper's not-live test fills it.
    EXPECT_TRUE(hash_table_entry_empty(*d));
    *d = {"d", 4};
    // Reuse turns a deleted entry back into an element slot: deleted falls to 1 while elements
    // stays 3.
    EXPECT_EQ(table.deleted, 1u);
    EXPECT_EQ(table.elements, 3u);
    // The look-up that passed the deleted entries counted its extra probes.
    EXPECT_GT(table.collisions, 0u);
    hash_table_release(&table);
}

TEST(HashTable, FindCountsSearchesAndProbes)
{
    hash_table<colliding_descriptor> table;
    hash_table_create(&table, 13, false, false);
    insert(&table, "a", 1, 12345);
    insert(&table, "b", 2, 12345);
    uint32_t searches = table.searches, collisions = table.collisions;
    EXPECT_NE(hash_table_find_with_hash(&table, "b", 12345), nullptr);
    EXPECT_EQ(table.searches, searches + 1);
    // "b" sits one step past "a" on the shared probe sequence, so the search costs exactly one
    // collision.
    EXPECT_EQ(table.collisions, collisions + 1);
    hash_table_release(&table);
}

TEST(HashTable, AgreesWithAMapUnderRandomOperations)
{
    std::vector<std::string> keys = make_keys(3000);
    std::map<std::string, int> model;
    hash_table<name_descriptor> table;
    hash_table_create(&table, 0, false, false);
    // Fixed seed keeps the operation sequence reproducible.
    std::mt19937 random(3);
    for (int step = 0; step < 60000; step++) {
        const std::string &key = keys[random() % keys.size()];
        switch (random() % 3) {
        case 0: {
            name_entry *entry = insert(&table, key.c_str(), step);
            // emplace keeps an existing model value, matching insert, which leaves a present entry
            // unchanged.
            model.emplace(key, entry->value);
            ASSERT_EQ(entry->value, model[key]);
            // Growth is checked before each insertion, so afterwards the load can exceed three
            // quarters by at most one entry; the 64-bit products cannot overflow.
            ASSERT_LT(uint64_t(table.elements) * 4, uint64_t(table.size) * 3 + 4);
            break;
        }
        case 1: {
            name_entry *entry = find(&table, key.c_str());
            ASSERT_EQ(entry != nullptr, model.count(key) == 1);
            if (entry != nullptr) {
                hash_table_delete_entry(&table, entry);
                model.erase(key);
            }
            break;
        }
        default: {
            name_entry *entry = find(&table, key.c_str());
            ASSERT_EQ(entry != nullptr, model.count(key) == 1) << key;
            if (entry != nullptr)
                ASSERT_EQ(entry->value, model[key]);
        }
        }
        // Live entries equal elements minus deleted ones, since deletion never lowers elements.
        ASSERT_EQ(table.elements - table.deleted, model.size());
    }
    // A full scan counts live slots directly, independent of the table's own counters.
    uint32_t live = 0;
    for (uint32_t i = 0; i < table.size; i++)
        live += hash_table_entry_live(table.entries[i]);
    EXPECT_EQ(live, model.size());
    // However often it grew or shrank, the size must remain the tabulated prime at its recorded
    // index.
    EXPECT_EQ(hash_table_primes[table.size_prime_index].prime, table.size);
    hash_table_release(&table);
}
