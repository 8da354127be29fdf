/*
 * Checks the support hashing routines against fixed values. It covers a byte-at-a-time string
 * hash, and a block mix hash compared both with independently computed results and with copies of
 * its input at unaligned addresses. It also covers a pointer hash built from one mix step, and a
 * table of primes whose stored multipliers and shifts must reduce every tested value exactly as
 * the % operator does.
 */
#include "support/hashing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace orv;

TEST(StringHash, MultipliesBy67AndSubtracts113PerByte)
{
    EXPECT_EQ(string_hash(""), 0u);
    // Worked example for one byte: 0 * 67 + 'A' (65) - 113 = -48, which wraps to 0xFFFFFFD0; the
    // second byte then gives -48 * 67 + 66 - 113 = -3263, or 0xFFFFF341.
    EXPECT_EQ(string_hash("A"), 0xFFFFFFD0u);
    EXPECT_EQ(string_hash("AB"), 0xFFFFF341u);
    EXPECT_EQ(string_hash("hello"), 0xF4F93EE5u);
    // Bytes count as unsigned.
    EXPECT_EQ(string_hash("\xff\x80"), 0x2539u);
}

TEST(MixHash, MatchesAnIndependentLookup2)
{
    // Each case gives the buffer, its length, the initial value passed as the third argument, and
    // the result the hash must produce.
    struct {
        const char *data;
        size_t length;
        uint32_t initial;
        uint32_t expected;
    } cases[] = {
        {"", 0, 0, 0xbd49d10d},
        {"a", 1, 0, 0x29eec818},
        {"abc", 3, 0, 0x251e4793},
        {"hello world!", 12, 7, 0x1080d12a},
        {"Four score and seven years ago", 30, 0, 0x50f2424b},
        {"Four score and seven years ago", 30, 1, 0x89deae7e},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15"
         "\x16\x17",
         23, 0x12345678, 0x98c64c22},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mix_hash(c.data, c.length, c.initial), c.expected) << c.data;
}

TEST(MixHash, UnalignedDataHashesLikeAlignedData)
{
    std::mt19937 random(1);
    // Each length from 0 to 40 is copied to offsets 1 through 7 of the second buffer, so the
    // widest copy ends at byte 47 of its 80; the fixed seed makes the bytes the same on every run.
    alignas(16) unsigned char aligned[64];
    unsigned char buffer[80];
    for (unsigned char &byte : aligned)
        byte = static_cast<unsigned char>(random());
    for (size_t length = 0; length <= 40; length++)
        for (size_t offset = 1; offset < 8; offset++) {
            std::memcpy(buffer + offset, aligned, length);
            EXPECT_EQ(mix_hash(buffer + offset, length, 99), mix_hash(aligned, length, 99))
                << length << " at " << offset;
        }
}

TEST(PointerHash, IsAFunctionOfThePointerOnly)
{
    int x = 0, y = 0;
    EXPECT_EQ(pointer_hash(&x), pointer_hash(&x));
    EXPECT_NE(pointer_hash(&x), pointer_hash(&y));
    EXPECT_EQ(pointer_equal(&x, &x), 1);
    EXPECT_EQ(pointer_equal(&x, &y), 0);
    EXPECT_EQ(default_pointer_hash, &pointer_hash);
    EXPECT_EQ(default_pointer_equal, &pointer_equal);
    // The null pointer: high and low parts are zero.
    EXPECT_EQ(pointer_hash(nullptr), mix_hash_step(0x9e3779b9, 0x9e3779b9, 0x42135234));
}

TEST(PrimeModulus, ReducesExactlyForEveryRow)
{
    constexpr auto rows = prime_table_contents();
    const uint32_t primes[prime_table_rows] = {
        7,         13,        31,        61,         127,        251,        509,      1021,
        2039,      4093,      8191,      16381,      32749,      65521,      131071,   262139,
        524287,    1048573,   2097143,   4194301,    8388593,    16777213,   33554393, 67108859,
        134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};
    EXPECT_EQ(rows[0].inverse, 0x24924925u);
    std::mt19937 random(7);
    for (int i = 0; i < prime_table_rows; i++) {
        const prime_modulus_entry &row = rows[i];
        ASSERT_EQ(row.prime, primes[i]);
        // Row i must hold the listed prime and a shift of i + 2, so the first row pairs 7 with a
        // shift of 2.
        ASSERT_EQ(row.shift, uint32_t(i + 2));
        // Each row is checked twice: prime_modulus_index must give v % prime, and
        // prime_modulus_step must give 1 + v % (prime - 2), a value from 1 to prime - 2.
        for (uint32_t d : {row.prime, row.prime - 2}) {
            std::vector<uint32_t> values = {
                0, 1, d - 1, d, d + 1, 0xffffffffu, 0xfffffffeu, 0x80000000u, 0x7fffffffu};
            // Values around the largest multiples, where a wrong multiplier shows.
            uint32_t top = 0xffffffffu / d;
            for (uint32_t q : {top, top - 1, top / 2, top / 3})
                for (int64_t delta = -1; delta <= 1; delta++)
                    values.push_back(static_cast<uint32_t>(uint64_t(q) * d + delta));
            for (int k = 0; k < 20000; k++)
                values.push_back(static_cast<uint32_t>(random()));
            for (uint32_t v : values) {
                uint32_t expected = v % d;
                if (d == row.prime)
                    ASSERT_EQ(prime_modulus_index(v, row), expected) << v << " mod " << d;
                else
                    ASSERT_EQ(prime_modulus_step(v, row), 1 + expected) << v << " mod " << d;
            }
        }
    }
}

TEST(PrimeModulus, IndexSearch)
{
    // The result is the first row whose prime is at least the argument: 13 is row 1's prime, 14
    // moves on to 31 in row 2, and anything above the largest prime yields prime_table_rows, one
    // past the end.
    EXPECT_EQ(prime_table_index(0), 0u);
    EXPECT_EQ(prime_table_index(13), 1u);
    EXPECT_EQ(prime_table_index(14), 2u);
    EXPECT_EQ(prime_table_index(4294967291u), 29u);
    EXPECT_EQ(prime_table_index(4294967292u), uint32_t(prime_table_rows));
}
