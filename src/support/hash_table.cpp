// The prime table of hash_table and its search.
#include "support/hash_table.h"

#include <cstdio>

namespace orv {

const std::array<prime_modulus_entry, prime_table_rows> hash_table_primes = prime_table_contents();

uint32_t hash_table_higher_prime_index(size_t n)
{
    uint32_t low = 0, high = prime_table_rows - 1;
    while (low != high) {
        uint32_t middle = low + (high - low) / 2;
        if (n > hash_table_primes[middle].prime)
            low = middle + 1;
        else
            high = middle;
    }
    ORV_ASSERT(n <= hash_table_primes[low].prime);
    return low;
}

void hashtab_chk_error(void)
{
    std::fputs("hash table checking failed: equal operator returns true for a pair of values "
               "with a different hash value\n",
               stderr);
    report_failed_assertion(__FILE__, __LINE__, __func__);
}

}  // namespace orv
