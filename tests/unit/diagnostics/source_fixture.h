// Source files written for a test in a fresh directory, and a line table
// (installed as global_linemap_table) whose file maps name them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/source_cache.h"
#include "locations/line_map.h"
#include "scratch_dir.h"

namespace orv::test {

class source_files {
public:
    linemap_table table;
    scratch_dir scratch{"orv-source-"};
    std::string dir = scratch.path();
    std::vector<std::string *> paths;

    source_files()
    {
        linemap_table_init(&table, BUILTINS_LOCATION);
        global_linemap_table = &table;
    }
    source_files(const source_files &) = delete;
    source_files &operator=(const source_files &) = delete;

    ~source_files()
    {
        source_cache_teardown();
        global_linemap_table = nullptr;
        linemap_free_table(&table);
        for (std::string *path : paths)
            delete path;
    }

    // Writes TEXT to NAME in the test's directory; the path lives as long
    // as the test.
    const char *write_file(const char *name, const std::string &text)
    {
        std::string *path = new std::string(dir + "/" + name);
        paths.push_back(path);
        std::FILE *f = std::fopen(path->c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path->c_str();
    }

    // A file map for FILE whose lines 1 to LINES have been read up to
    // column HINT - 1, as a lexer would.
    void map_lines(const char *file, int lines, unsigned hint = 200)
    {
        linemap_new_file_map(&table, LC_ENTER, 0, file, 1);
        for (int line = 1; line <= lines; line++) {
            linemap_begin_line(&table, line, hint);
            linemap_column_location(&table, hint - 1);
        }
    }

    // The location of LINE and COLUMN in the last file map.
    location_t at(int line, unsigned column)
    {
        const file_line_map *map = &table.file_maps[table.file_maps_used - 1];
        return linemap_location_at_line_col(&table, map, line, column);
    }

    // A location spanning columns FIRST to LAST of LINE, its caret at CARET.
    location_t range(int line, unsigned caret, unsigned first, unsigned last)
    {
        return linemap_attach_range(&table, at(line, caret), at(line, first), at(line, last),
                                    nullptr);
    }
};

class SourceFiles : public testing::Test, public source_files {};

}  // namespace orv::test
