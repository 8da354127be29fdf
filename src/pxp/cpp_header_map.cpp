// Header-name maps.

#include "pxp/cpp_header_map.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "pxp/cpp_files.h"
#include "support/paths.h"
#include "support/xalloc.h"

namespace orv {

static bool is_blank(int c)
{
    return c == ' ' || c == '\t';
}

static bool is_space(int c)
{
    return is_blank(c) || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A word starting with C, up to white space; the character after it is
// left in *NEXT.
static char *read_word(std::FILE *stream, int c, int *next)
{
    size_t size = 20, length = 0;
    char *word = static_cast<char *>(malloc_or_exit(size));
    while (c != EOF && !is_space(c)) {
        // The buffer doubles once only one byte is left, which keeps room for the terminator
        // written after the loop.
        if (length + 1 == size) {
            size *= 2;
            word = static_cast<char *>(realloc_or_exit(word, size));
        }
        word[length++] = char(c);
        c = getc(stream);
    }
    word[length] = 0;
    *next = c;
    return word;
}

void read_header_map_file(search_dir *dir)
{
    // The map is a flat array of from, to pairs closed by one null; nine slots hold four pairs and
    // the null.
    size_t room = 9, count = 0;
    const char **map = static_cast<const char **>(malloc_or_exit(room * sizeof(char *)));
    char *path = search_dir_join(dir, "header.orv");
    // A map file that cannot be opened leaves the map empty rather than failing.
    std::FILE *stream = moxit_fopen(path, "r");
    free(path);
    if (stream != nullptr) {
        int c = getc(stream);
        for (;;) {
            while (is_space(c))
                c = getc(stream);
            if (c == EOF)
                break;
            char *from = read_word(stream, c, &c);
            while (is_blank(c))
                c = getc(stream);
            if (c == EOF || is_space(c)) {
                // A line with one word maps nothing.
                free(from);
                continue;
            }
            char *to = read_word(stream, c, &c);
            // Anything after the second word on the line is skipped.
            while (c != EOF && c != '\n')
                c = getc(stream);
            if (!is_absolute_file_name(to)) {
                char *joined = search_dir_join(dir, to);
                free(to);
                to = joined;
            }
            // count + 3 leaves room for the new pair and the closing null; each growth adds four
            // pairs.
            if (count + 3 > room) {
                room += 8;
                map = static_cast<const char **>(realloc_or_exit(map, room * sizeof(char *)));
            }
            map[count++] = from;
            map[count++] = to;
        }
        fclose(stream);
    }
    // Without a map file count is 0, so the map is only the null; it is still non-null, so later
    // lookups do not try to read the file again.
    map[count] = nullptr;
    dir->name_map = map;
}

void free_header_map(search_dir *dir)
{
    if (dir->name_map == nullptr)
        return;
    for (const char **entry = dir->name_map; *entry != nullptr; entry++)
        free(const_cast<char *>(*entry));
    free(dir->name_map);
    dir->name_map = nullptr;
}

char *header_map_lookup(search_dir *dir, const char *name)
{
    if (dir->name_map == nullptr)
        read_header_map_file(dir);
    // Pairs are tried in file order, so the first line for a name wins over later ones.
    for (const char **entry = dir->name_map; entry[0] != nullptr; entry += 2)
        if (path_compare(entry[0], name) == 0)
            return strdup_or_exit(entry[1]);
    return nullptr;
}

}  // namespace orv
