#include "platform/mapped_files.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using namespace orv;

std::string contents_of(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The file's bytes, then zero padding; writes change the copy, never the
// file; only a block that moxit_map_file made is unmapped.
TEST(MappedFiles, MapsTheBytesThenPaddingPrivately)
{
    std::string pattern = orv::test::temp_template("orv-map-");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string path = pattern + "/f";
    for (size_t size : {size_t(1), size_t(5000), size_t(8192)}) {
        std::string bytes(size, 'a');
        bytes[size - 1] = 'z';
        std::ofstream(path, std::ios::binary) << bytes;
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        unsigned char *mapped = moxit_map_file(fd, size, 16);
        close(fd);
        ASSERT_NE(mapped, nullptr) << size;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(mapped), size), bytes);
        for (size_t i = 0; i < 16; i++)
            EXPECT_EQ(mapped[size + i], 0) << size << " " << i;
        mapped[0] = 'Q';
        mapped[size] = '\n';
        EXPECT_EQ(contents_of(path), bytes);
        EXPECT_TRUE(moxit_unmap_file(mapped));
        EXPECT_FALSE(moxit_unmap_file(mapped));
    }
    void *allocated = std::malloc(64);
    EXPECT_FALSE(moxit_unmap_file(allocated));
    std::free(allocated);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_EQ(moxit_map_file(ends[0], 100, 16), nullptr);
    close(ends[0]);
    close(ends[1]);
    std::system(("rm -rf " + pattern).c_str());
}

}  // namespace
