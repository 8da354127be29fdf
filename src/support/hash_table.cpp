// The prime-index search of hash_table with its failure, and the checking
// failure.
#include "support/hash_table.h"

#include <cstdio>

namespace orv {

uint32_t hash_table_higher_prime_index(size_t n)
{
    uint32_t index = prime_table_index(n);
    ORV_ASSERT(index < prime_table_rows);
    return index;
}

void hashtab_chk_error(void)
{
    std::fputs("hash table checking failed: equal operator returns true for a pair of values "
               "with a different hash value\n",
               stderr);
    ORV_ASSERT(false);
}

}  // namespace orv
