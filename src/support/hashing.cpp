// The containers' hash functions.
#include "support/hashing.h"

namespace orv {

// Each byte is multiplied in and offset by 113, modulo 2^32, so the empty string hashes to 0 and
// "a" (97) gives 0 * 67 + 97 - 113, which wraps to 4294967280.
uint32_t string_hash(const char *string)
{
    uint32_t h = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(string); *p != 0; p++)
        h = h * 67 + *p - 113;
    return h;
}

// The lookup2 mixing of three words.
static inline void mix(uint32_t &a, uint32_t &b, uint32_t &c)
{
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
}

// The early test ensures that some row qualifies; since the rows rise by prime, the answer stays
// within [low, high] as the range halves until they meet. N = 100 settles on row 4 (127), and N =
// 0 or 7 on row 0.
uint32_t prime_table_index(size_t n)
{
    if (n > hash_table_primes[prime_table_rows - 1].prime)
        return prime_table_rows;
    uint32_t low = 0, high = prime_table_rows - 1;
    while (low != high) {
        uint32_t middle = low + (high - low) / 2;
        if (n > hash_table_primes[middle].prime)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// The arguments are copies; only the returned c carries the mixed result.
uint32_t mix_hash_step(uint32_t a, uint32_t b, uint32_t c)
{
    mix(a, b, c);
    return c;
}

// Little-endian word at P, read byte by byte so alignment does not matter.
static inline uint32_t read_word(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Each 12 bytes are added into a, b and c as little-endian words and then mixed; the 0 to 11 bytes
// left fill a, b and the upper three bytes of c. LENGTH 13 mixes one chunk and adds the last byte
// to a; LENGTH 0 leaves only the length and the final mix.
uint32_t mix_hash(const void *data, size_t length, uint32_t initial_value)
{
    const unsigned char *k = static_cast<const unsigned char *>(data);
    uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = initial_value;
    size_t left = length;
    while (left >= 12) {
        a += read_word(k);
        b += read_word(k + 4);
        c += read_word(k + 8);
        mix(a, b, c);
        k += 12;
        left -= 12;
    }
    c += static_cast<uint32_t>(length);
    // The lowest byte of c is taken by the length.
    switch (left) {
    case 11:
        c += uint32_t(k[10]) << 24;
        [[fallthrough]];
    case 10:
        c += uint32_t(k[9]) << 16;
        [[fallthrough]];
    case 9:
        c += uint32_t(k[8]) << 8;
        [[fallthrough]];
    case 8:
        b += uint32_t(k[7]) << 24;
        [[fallthrough]];
    case 7:
        b += uint32_t(k[6]) << 16;
        [[fallthrough]];
    case 6:
        b += uint32_t(k[5]) << 8;
        [[fallthrough]];
    case 5:
        b += k[4];
        [[fallthrough]];
    case 4:
        a += uint32_t(k[3]) << 24;
        [[fallthrough]];
    case 3:
        a += uint32_t(k[2]) << 16;
        [[fallthrough]];
    case 2:
        a += uint32_t(k[1]) << 8;
        [[fallthrough]];
    case 1:
        a += k[0];
        break;
    default:
        break;
    }
    mix(a, b, c);
    return c;
}

// The address splits into its bits from 16 upward, cut to 32 bits, and its low 16 bits, each added
// to a starting word before one mix.
uint32_t pointer_hash(const void *pointer)
{
    intptr_t value = reinterpret_cast<intptr_t>(pointer);
    uint32_t a = 0x9e3779b9 + static_cast<uint32_t>(value >> 16);
    uint32_t b = 0x9e3779b9 + static_cast<uint32_t>(value & 0xffff);
    uint32_t c = 0x42135234;
    mix(a, b, c);
    return c;
}

int pointer_equal(const void *a, const void *b)
{
    return a == b;
}

uint32_t (*default_pointer_hash)(const void *pointer) = pointer_hash;
int (*default_pointer_equal)(const void *a, const void *b) = pointer_equal;

}  // namespace orv
