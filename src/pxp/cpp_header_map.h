// Header-name maps: a "header.orv" file in a search directory maps header
// names as written in directives to the paths to open instead, one pair of
// words a line; a path that is not absolute is relative to the map's
// directory.
#pragma once

namespace orv {

struct search_dir;

// Reads DIR's map into its name_map (from, to, ..., null); a directory
// without a map file gets an empty map.
void read_header_map_file(search_dir *dir);
// Frees DIR's map (read by read_header_map_file); it is read again on the
// next lookup.
void free_header_map(search_dir *dir);
// The path NAME maps to in DIR's map, read on first use (a new string), or
// null. Names compare as file names.
char *header_map_lookup(search_dir *dir, const char *name);

}  // namespace orv
