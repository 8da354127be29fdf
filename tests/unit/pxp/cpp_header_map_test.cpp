/*
 * Tests the header map that a search directory reads from its "header.orv" file. Each test points
 * a search_dir at a fresh scratch directory, writes the file, and resolves names through
 * header_map_lookup. The map is a null-terminated array of name/target pointer pairs, which
 * free_header_map releases when the fixture ends.
 */
#include "pxp/cpp_header_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "pxp/cpp_files.h"
#include "scratch_dir.h"

using namespace orv;

namespace {

struct HeaderMap : testing::Test {
    orv::test::scratch_dir scratch{"orv-map-"};
    std::string dir_name = scratch.path();
    search_dir dir = {};

    HeaderMap()
    {
        dir.name = dir_name.c_str();
        dir.name_length = uint32_t(dir_name.size());
    }
    ~HeaderMap() override { free_header_map(&dir); }
    std::string lookup(const char *name)
    {
        // A null result means no mapping. A non-null path belongs to the caller, so it is copied
        // and then freed.
        char *path = header_map_lookup(&dir, name);
        std::string result = path != nullptr ? path : "(none)";
        free(path);
        return result;
    }
};

}  // namespace

TEST_F(HeaderMap, PairsOnePerLine)
{
    std::string long_name(50, 'n');
    // Nine pairs survive. The first two words of a line form a pair and the rest of the line is
    // ignored. Blank lines and the one-word "lonely" line give no pair, and the last line needs no
    // newline.
    std::ofstream(dir_name + "/header.orv") << "sys/x.h\ty.h  whatever follows\n"
                                            << "\n   \n"
                                            << "  abs.h /usr/include/abs.h\n"
                                            << "lonely\n"
                                            << "drive.h c:/x.h\n"
                                            << long_name << ".h " << long_name << "\n"
                                            << "a.h a\nb.h b\nc.h c\nd.h d\ne.h e";
    read_header_map_file(&dir);
    int pairs = 0;
    for (const char **p = dir.name_map; *p != nullptr; p += 2)
        pairs++;
    EXPECT_EQ(pairs, 9);
    EXPECT_EQ(lookup("sys/x.h"), dir_name + "/y.h");
    EXPECT_EQ(lookup("SYS\\X.H"), dir_name + "/y.h") << "names compare as file names";
    EXPECT_EQ(lookup("abs.h"), "/usr/include/abs.h");
    EXPECT_EQ(lookup("drive.h"), "c:/x.h");
    EXPECT_EQ(lookup((long_name + ".h").c_str()), dir_name + "/" + long_name);
    EXPECT_EQ(lookup("e.h"), dir_name + "/e");
    EXPECT_EQ(lookup("lonely"), "(none)");
    EXPECT_EQ(lookup("whatever"), "(none)");
}

TEST_F(HeaderMap, MissingFileGivesAnEmptyMap)
{
    // No header.orv was written, so the lookup itself is expected to load the map and leave it
    // empty but non-null.
    EXPECT_EQ(lookup("x.h"), "(none)");
    ASSERT_NE(dir.name_map, nullptr);
    EXPECT_EQ(dir.name_map[0], nullptr);
}

TEST_F(HeaderMap, DirectoryEndingInASeparator)
{
    dir_name += "/";
    dir.name = dir_name.c_str();
    dir.name_length = uint32_t(dir_name.size());
    std::ofstream(dir_name + "header.orv") << "a.h b.h\n";
    // The target is joined to the directory without doubling the trailing separator.
    EXPECT_EQ(lookup("a.h"), dir_name + "b.h");
}
