// Hash functions shared by the containers, and the prime table rows that let
// the open-addressing tables reduce a 32-bit hash modulo a prime (and modulo
// the prime minus 2) with a multiplication and shifts instead of a division.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv {

// h = h * 67 + c - 113 over the unsigned bytes, modulo 2^32.
uint32_t string_hash(const char *string);

// Bob Jenkins' 1996 hash (lookup2) of LENGTH bytes, little-endian words,
// starting from INITIAL_VALUE.
uint32_t mix_hash(const void *data, size_t length, uint32_t initial_value);

// One mixing step of lookup2 on (a, b, c); returns the new c.
uint32_t mix_hash_step(uint32_t a, uint32_t b, uint32_t c);

// lookup2 mixing of the pointer's high and low parts.
uint32_t pointer_hash(const void *pointer);
int pointer_equal(const void *a, const void *b);

// Defaults for pointer tables: pointer_hash and pointer_equal.
extern uint32_t (*default_pointer_hash)(const void *pointer);
extern int (*default_pointer_equal)(const void *a, const void *b);

// One row of a prime table: the prime, the multipliers for the prime and for
// the prime - 2, and the shift.
struct prime_modulus_entry {
    uint32_t prime;
    uint32_t inverse;
    uint32_t inverse_m2;
    uint32_t shift;
};

constexpr int prime_table_rows = 30;

// Row i: the largest prime below 2^(i+3), shift i + 2. The multiplier for a
// divisor d with 2^(shift+1) >= d > 2^shift is
// floor (2^32 * (2^(shift+1) - d) / d) + 1, which makes
// prime_modulus_reduce exact for every 32-bit value.
constexpr uint32_t prime_modulus_multiplier(uint32_t divisor, uint32_t shift)
{
    uint64_t power = uint64_t(1) << (shift + 1);
    return static_cast<uint32_t>(((uint64_t(1) << 32) * (power - divisor)) / divisor + 1);
}

constexpr prime_modulus_entry prime_modulus_row(uint32_t prime, uint32_t shift)
{
    return {prime, prime_modulus_multiplier(prime, shift),
            prime_modulus_multiplier(prime - 2, shift), shift};
}

// The 30 rows of the prime table.
constexpr std::array<prime_modulus_entry, prime_table_rows> prime_table_contents()
{
    constexpr uint32_t primes[prime_table_rows] = {
        7,         13,        31,        61,         127,        251,        509,      1021,
        2039,      4093,      8191,      16381,      32749,      65521,      131071,   262139,
        524287,    1048573,   2097143,   4194301,    8388593,    16777213,   33554393, 67108859,
        134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};
    std::array<prime_modulus_entry, prime_table_rows> rows{};
    for (int i = 0; i < prime_table_rows; i++)
        rows[i] = prime_modulus_row(primes[i], static_cast<uint32_t>(i + 2));
    return rows;
}

// The one prime table: the sizes of hash_table and slot_table.
inline constexpr std::array<prime_modulus_entry, prime_table_rows> hash_table_primes =
    prime_table_contents();

// Index of the first row whose prime is >= N (binary search), or
// prime_table_rows when N exceeds the last prime; the callers report that.
uint32_t prime_table_index(size_t n);

// value mod divisor, through the divisor's multiplier and shift.
inline uint32_t prime_modulus_reduce(uint32_t value, uint32_t divisor, uint32_t multiplier,
                                     uint32_t shift)
{
    uint32_t t = static_cast<uint32_t>((uint64_t(value) * multiplier) >> 32);
    uint32_t quotient = (t + ((value - t) >> 1)) >> shift;
    return value - quotient * divisor;
}

// hash mod prime: the first probe index.
inline uint32_t prime_modulus_index(uint32_t hash, const prime_modulus_entry &row)
{
    return prime_modulus_reduce(hash, row.prime, row.inverse, row.shift);
}

// 1 + hash mod (prime - 2): the double-hashing step.
inline uint32_t prime_modulus_step(uint32_t hash, const prime_modulus_entry &row)
{
    return 1 + prime_modulus_reduce(hash, row.prime - 2, row.inverse_m2, row.shift);
}

}  // namespace orv
