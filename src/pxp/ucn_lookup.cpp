// Searches of the generated identifier-character tables.

#include <algorithm>

#include "pxp/ucn_table.h"

namespace orv {

// Finds the first row whose last is not below C, the row covering C. With rows ending at 0x7F and
// 0xFF, C = 0x80 gives the second row.
const ucn_range *ucn_lookup(uint32_t c)
{
    return std::lower_bound(ucn_range_table, ucn_range_table + ucn_range_count, c,
                            [](const ucn_range &row, uint32_t value) { return row.last < value; });
}

bool ucn_composes(uint32_t starter, uint32_t mark)
{
    const ucn_pair *end = ucn_composition_pairs + ucn_composition_pair_count;
    // The comparison orders by starter, then mark, the order the pair table is sorted in.
    const ucn_pair *p = std::lower_bound(ucn_composition_pairs, end, ucn_pair{starter, mark},
                                         [](const ucn_pair &a, const ucn_pair &b) {
                                             return a.starter != b.starter ? a.starter < b.starter
                                                                           : a.mark < b.mark;
                                         });
    // lower_bound only gives the first pair not below the key, so the exact match is checked here.
    return p != end && p->starter == starter && p->mark == mark;
}

bool ucn_is_known_mark(uint32_t mark)
{
    // This is a linear scan because the table is sorted by starter, not by mark.
    for (unsigned i = 0; i < ucn_composition_pair_count; i++)
        if (ucn_composition_pairs[i].mark == mark)
            return true;
    return false;
}

}  // namespace orv
