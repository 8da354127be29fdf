// Frees what a test's line table allocated (the client owns the table).
#pragma once

#include <cstdlib>

#include "locations/line_map.h"

namespace orv::test {

inline void release_line_table(linemap_table *table)
{
    for (unsigned i = 0; i < table->macro_maps_used; i++)
        std::free(table->macro_maps[i].macro_locations);
    std::free(table->file_maps);
    std::free(table->macro_maps);
    std::free(table->adhoc_entries);
    linemap_free_adhoc_table(table);
}

}  // namespace orv::test
