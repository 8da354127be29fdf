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
#include "pxp/line_map.h"

namespace orv::test {

class SourceFiles : public testing::Test {
  protected:
    linemap_table table;
    std::string dir;
    std::vector<std::string *> paths;

    void SetUp() override
    {
        char pattern[] = "/tmp/orv-source-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        linemap_table_init(&table, BUILTINS_LOCATION);
        global_linemap_table = &table;
    }

    void TearDown() override
    {
        source_cache_teardown();
        global_linemap_table = nullptr;
        for (unsigned i = 0; i < table.macro_maps_used; i++)
            std::free(table.macro_maps[i].macro_locations);
        std::free(table.file_maps);
        std::free(table.macro_maps);
        std::free(table.adhoc_entries);
        linemap_free_adhoc_table(&table);
        for (std::string *path : paths) {
            unlink(path->c_str());
            delete path;
        }
        rmdir(dir.c_str());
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

    // A file map for FILE whose lines 1 to LINES have columns up to 200.
    void map_lines(const char *file, int lines, unsigned hint = 200)
    {
        linemap_new_file_map(&table, LC_ENTER, 0, file, 1);
        for (int line = 1; line <= lines; line++)
            linemap_begin_line(&table, line, hint);
    }

    // The location of LINE and COLUMN in the last file map.
    location_t at(int line, unsigned column)
    {
        const file_line_map *map = &table.file_maps[table.file_maps_used - 1];
        return linemap_location_at_line_col(&table, map, line, column);
    }
};

}  // namespace orv::test
