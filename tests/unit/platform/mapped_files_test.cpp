#include "platform/mapped_files.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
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
    orv::test::scratch_dir scratch("orv-map-");
    std::string path = scratch.file("f");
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
}

// A file with holes is not mapped (a mapping's read would give each hole a
// page of a memory file system): it keeps its blocks, and the caller reads
// it instead.
TEST(MappedFiles, FileWithHolesIsNotMapped)
{
    orv::test::scratch_dir scratch("orv-map-");
    std::string path = scratch.file("sparse");
    const size_t size = 64 * size_t(sysconf(_SC_PAGESIZE));
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "int x;\n", 7, 0), 7);
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    struct stat before;
    ASSERT_EQ(fstat(fd, &before), 0);
    if (uint64_t(before.st_blocks) * 512 >= size)
        GTEST_SKIP() << "the file system keeps no holes";
    errno = 0;
    EXPECT_EQ(moxit_map_file(fd, size, 16), nullptr);
    EXPECT_EQ(errno, EINVAL);
    struct stat after;
    ASSERT_EQ(fstat(fd, &after), 0);
    EXPECT_EQ(after.st_blocks, before.st_blocks);
    close(fd);
}

// Only whole pages of the file inside the range are given up: a write to
// one of them is lost and the file's byte reads back; the pages the range
// only touches keep theirs. A range running into the padding's own pages,
// or outside every mapping, changes nothing.
TEST(MappedFiles, ReleasesWholeFilePagesInTheRange)
{
    orv::test::scratch_dir scratch("orv-map-");
    std::string path = scratch.file("f");
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Five pages of the file (the last one not quite full), then the
    // padding, which runs into a sixth page.
    size_t size = 5 * page - 8;
    std::string bytes(size, 'a');
    std::ofstream(path, std::ios::binary) << bytes;
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned char *mapped = moxit_map_file(fd, size, 16);
    close(fd);
    ASSERT_NE(mapped, nullptr);
    auto page_starts = [&] {
        std::string seen;
        for (size_t i = 0; i < 5; i++)
            seen += char(mapped[i * page]);
        return seen;
    };
    for (size_t i = 0; i < 5; i++)
        mapped[i * page] = 'Q';
    mapped[size] = '\n';
    // Pages 1 and 2 lie wholly inside; pages 0 and 3 only in part.
    EXPECT_TRUE(moxit_release_mapped_pages(mapped + 1, mapped + 3 * page + 1));
    EXPECT_EQ(page_starts(), "QaaQQ");
    EXPECT_TRUE(std::string(reinterpret_cast<char *>(mapped + 1), 3 * page - 1) ==
                bytes.substr(1, 3 * page - 1));
    EXPECT_FALSE(moxit_release_mapped_pages(mapped, mapped + 5 * page + 1));
    void *allocated = std::malloc(4 * page);
    EXPECT_FALSE(moxit_release_mapped_pages(allocated, static_cast<char *>(allocated) + 4 * page));
    std::free(allocated);
    EXPECT_EQ(page_starts(), "QaaQQ");
    EXPECT_EQ(mapped[size], '\n');
    EXPECT_TRUE(moxit_unmap_file(mapped));
    EXPECT_EQ(contents_of(path), bytes);
}

// Another program changes a mapped file. Cut short, the pages it no longer
// holds read as new-lines (no bus error), also once given up, and the block
// counts as changed; rewritten in place with text of the same size, the
// block counts as changed too; untouched, it does not, nor when only its
// status changed (a hard link made and removed, its mode changed and
// changed back, another file renamed over its name). A bus error outside
// every block still ends the program.
TEST(MappedFiles, ChangesOfTheFileAreSeen)
{
    orv::test::scratch_dir scratch("orv-map-");
    std::string path = scratch.file("f"), other = scratch.file("other");
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t size = 8 * page;
    enum change { NONE, CUT_SHORT, REWRITTEN, LINKED, MODE, RENAMED_OVER };
    for (change c : {NONE, CUT_SHORT, REWRITTEN, LINKED, MODE, RENAMED_OVER}) {
        SCOPED_TRACE(c);
        std::ofstream(path, std::ios::binary) << std::string(size, 'a');
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        unsigned char *mapped = moxit_map_file(fd, size, 16);
        close(fd);
        ASSERT_NE(mapped, nullptr);
        EXPECT_EQ(mapped[0], 'a');
        moxit_take_missing_page_note();
        if (c == CUT_SHORT) {
            ASSERT_EQ(truncate(path.c_str(), off_t(page + 10)), 0);
        } else if (c == REWRITTEN) {
            int writer = open(path.c_str(), O_WRONLY);
            ASSERT_EQ(write(writer, std::string(size, 'b').data(), size), ssize_t(size));
            close(writer);
        } else if (c == LINKED) {
            ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
            ASSERT_EQ(unlink(other.c_str()), 0);
        } else if (c == MODE) {
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        } else if (c == RENAMED_OVER) {
            std::ofstream(other, std::ios::binary) << std::string(size, 'b');
            ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
        }
        std::string seen(reinterpret_cast<char *>(mapped), size);
        if (c == CUT_SHORT) {
            EXPECT_EQ(seen.substr(0, page + 10), std::string(page + 10, 'a'));
            EXPECT_EQ(seen.substr(2 * page), std::string(size - 2 * page, '\n'));
            EXPECT_TRUE(moxit_take_missing_page_note());
            EXPECT_TRUE(moxit_release_mapped_pages(mapped, mapped + size));
            EXPECT_EQ(mapped[3 * page], '\n');
        } else {
            EXPECT_EQ(seen, std::string(size, c == REWRITTEN ? 'b' : 'a'));
        }
        EXPECT_FALSE(moxit_take_missing_page_note());
        const bool changed = c == CUT_SHORT || c == REWRITTEN;
        EXPECT_EQ(moxit_mapped_file_text(mapped), changed ? MOXIT_TEXT_CHANGED : MOXIT_TEXT_KEPT);
        EXPECT_TRUE(moxit_unmap_file(mapped));
        EXPECT_EQ(moxit_mapped_file_text(mapped), MOXIT_TEXT_KEPT);
    }

    std::ofstream(path, std::ios::binary) << std::string(size, 'a');
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void *own = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    ASSERT_NE(own, MAP_FAILED);
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    // By the bus error itself, or by the sanitizer's report of it.
    EXPECT_DEATH(
        {
            volatile char c = static_cast<volatile char *>(own)[page];
            (void)c;
            std::exit(0);
        },
        "");
    munmap(own, size);
}

}  // namespace
