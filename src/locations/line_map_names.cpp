// The line table's own store of the file names that #line directives and
// line markers give: a generated file may name a new file on every other
// line, and real markers go back and forth between a few names.
#include <cstdlib>
#include <cstring>

#include "locations/line_map.h"
#include "support/obstack.h"
#include "support/xalloc.h"

namespace orv {

// Names are packed end to end in chunks of this size.
constexpr uint32_t NAME_CHUNK_SIZE = 64 * 1024;

// Whether NAME (null for none) is TEXT of LENGTH bytes.
static bool same_name(const char *name, const char *text, size_t length)
{
    return name != nullptr && strnlen(name, length + 1) == length &&
           std::memcmp(name, text, length) == 0;
}

const char *linemap_file_name(linemap_table *table, const char *text, size_t length)
{
    unsigned used = table->file_maps_used;
    if (used != 0) {
        const file_line_map *current = &table->file_maps[used - 1];
        if (same_name(current->file, text, length))
            return current->file;
        if (used > 1 && same_name(current[-1].file, text, length))
            return current[-1].file;
        const file_line_map *includer = linemap_includer_map(table, current);
        if (includer != nullptr && same_name(includer->file, text, length))
            return includer->file;
    }
    if (table->name_text == nullptr) {
        table->name_text = static_cast<obstack *>(malloc_or_exit(sizeof(obstack)));
        obstack_setup(table->name_text, NAME_CHUNK_SIZE, 0, malloc_or_exit, std::free);
        table->name_text->alignment_mask = 0;
    }
    obstack_grow0(table->name_text, text, length);
    return static_cast<const char *>(obstack_finish(table->name_text));
}

void linemap_free_file_names(linemap_table *table)
{
    if (table->name_text == nullptr)
        return;
    obstack_free(table->name_text, nullptr);
    std::free(table->name_text);
    table->name_text = nullptr;
}

}  // namespace orv
