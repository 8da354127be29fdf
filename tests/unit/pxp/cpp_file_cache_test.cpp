/*
 * Tests how a single cached file is opened and read into memory. open_cached_file records the
 * descriptor and its status. read_cached_file then fills buffer with the text converted from the
 * input character set, followed by a new-line and zero padding, closes the descriptor, and sets
 * the flags. When a file cannot be opened, its error number is stored and CACHED_DO_NOT_READ is
 * set. Further tests cover reading pipes, files that grew after they were opened, large files, how
 * search chains are linked, and cpp_file_lookup_failed.
 */
#include "pxp/cpp_file_cache.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pxp/cpp_files.h"
#include "reader_fixture.h"
#include "scratch_dir.h"

using namespace orv;

namespace {

struct FileCache : reader_fixture {
    orv::test::scratch_dir scratch{"orv-read-"};
    std::string dir = scratch.path();
    cached_file file = {};

    // fd -1 marks the file as not yet opened. read_cached_file also leaves it at -1 after reading.
    FileCache() { file.fd = -1; }
    // The buffer is released through buffer_start, not buffer, because buffer_start is the pointer
    // the release call is given.
    ~FileCache() override { free_file_text(file.buffer_start); }
    std::string make(const char *name, const std::string &contents)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    std::string text() const
    {
        // status.size is expected to hold the length of the text as read (after conversion), not
        // the length on disk.
        return std::string(reinterpret_cast<const char *>(file.buffer), size_t(file.status.size));
    }
};

}  // namespace

TEST_F(FileCache, ReadsAndConverts)
{
    std::string path = make("a.h", "int a;\x1a");
    file.path = path.c_str();
    ASSERT_TRUE(read_cached_file(reader, &file, 0));
    EXPECT_EQ(text(), "int a;") << "the DOS end-of-file mark is dropped";
    // The new-line is stored where the end-of-file mark was, one byte past the text.
    EXPECT_EQ(file.buffer[6], '\n');
    EXPECT_TRUE(file.flags & CACHED_BUFFER_VALID);
    EXPECT_EQ(file.fd, -1);

    free_file_text(file.buffer_start);
    // The record is cleared between reads, so nothing from the first file carries over into the
    // second.
    file = {};
    file.fd = -1;
    reader->settings.input_charset = "ISO-8859-1";
    path = make("latin.h", "caf\xE9");
    file.path = path.c_str();
    ASSERT_TRUE(read_cached_file(reader, &file, 0));
    // ISO-8859-1 byte E9 becomes the two UTF-8 bytes C3 A9, so the text grows from 4 bytes to 5.
    EXPECT_EQ(text(), "caf\xC3\xA9");
    EXPECT_EQ(reported(), "");
}

TEST_F(FileCache, MissingFilesAndDirectories)
{
    std::string path = dir + "/none.h";
    file.path = path.c_str();
    EXPECT_FALSE(read_cached_file(reader, &file, 0));
    EXPECT_EQ(file.error, ENOENT);
    // After a failed open the file is flagged so it is not read later.
    EXPECT_TRUE(file.flags & CACHED_DO_NOT_READ);
    EXPECT_EQ(reported(), "6: " + path + ": " + strerror(ENOENT) + " (ENOENT)\n");

    cached_file directory = {};
    directory.path = dir.c_str();
    // A directory counts as missing (ENOENT) rather than as an open file, and no descriptor is
    // kept.
    EXPECT_FALSE(open_cached_file(&directory));
    EXPECT_EQ(directory.error, ENOENT);
    EXPECT_EQ(directory.fd, -1);
    // A path that goes through a regular file as if it were a directory also comes out as ENOENT.
    std::string under_file = make("f", "") + "/x.h";
    cached_file not_dir = {};
    not_dir.path = under_file.c_str();
    EXPECT_FALSE(open_cached_file(&not_dir));
    EXPECT_EQ(not_dir.error, ENOENT);
}

TEST_F(FileCache, PipesAreReadInDoublingBlocks)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string data(20000, 'x');
    // Everything is written before anything reads, so the 20000 bytes have to fit in the pipe's
    // buffer or this write would block.
    ASSERT_EQ(write(fds[1], data.data(), data.size()), ssize_t(data.size()));
    close(fds[1]);
    file.path = "pipe";
    file.fd = fds[0];
    // The status of the pipe is taken directly from the descriptor, with no open by name.
    ASSERT_EQ(moxit_fstat(fds[0], &file.status), 0);
    ASSERT_TRUE(read_cached_file(reader, &file, 0));
    EXPECT_EQ(text(), data);
}

TEST_F(FileCache, SearchChains)
{
    // The chain is quote -> bracket -> system, linked through the first field. Each name_length
    // starts at 0.
    search_dir system = {nullptr, "/usr/include", 0, 1, false, nullptr, nullptr, nullptr, 0, 0};
    search_dir bracket = {&system, "inc", 0, 0, true, nullptr, nullptr, nullptr, 0, 0};
    search_dir quote = {&bracket, "quoted/", 0, 0, true, nullptr, nullptr, nullptr, 0, 0};
    // A map is allocated so the test can check that setting the chains clears it.
    quote.name_map = static_cast<const char **>(calloc(1, sizeof(char *)));
    cpp_set_search_chains(reader, &quote, &bracket, true);
    EXPECT_EQ(reader->quote_include, &quote);
    EXPECT_EQ(reader->bracket_include, &bracket);
    EXPECT_TRUE(reader->quote_ignores_source_dir);
    // Lengths of zero are filled in from the names: "quoted/" is 7 characters and "/usr/include"
    // is 12.
    EXPECT_EQ(quote.name_length, 7u);
    EXPECT_EQ(system.name_length, 12u);
    EXPECT_EQ(quote.name_map, nullptr) << "maps are read again";
    search_dir elsewhere = {nullptr, "x", 0, 0, true, nullptr, nullptr, nullptr, 0, 0};
    cpp_set_search_chains(reader, &quote, &elsewhere, false);
    // When the bracket chain is not part of the quote chain, the bracket head becomes the quote
    // head.
    EXPECT_EQ(reader->bracket_include, &quote) << "not in the quote chain";

    cached_file found = {}, missing = {};
    missing.error = ENOENT;
    EXPECT_FALSE(cpp_file_lookup_failed(&found));
    // Lookup is judged to have failed from the error field alone: 0 means found and ENOENT means
    // failed.
    EXPECT_TRUE(cpp_file_lookup_failed(&missing));
}

// A regular file that holds more than its size said when it was opened (it
// grew, or it is a kernel file that reports no size) is read to its end.
TEST_F(FileCache, RegularFileHoldingMoreThanItsSizeIsReadWhole)
{
    struct growth {
        std::string before;
        size_t added;
    };
    // Both empty and non-empty files are covered, growing by a single byte and by several thousand
    // bytes.
    for (const growth &g :
         {growth{"", 1}, growth{"", 9000}, growth{"int a;", 1}, growth{"int a;", 20000}}) {
        std::string path = make("grown.h", g.before);
        free_file_text(file.buffer_start);
        file = {};
        file.path = path.c_str();
        // The size is recorded when the file is opened. The append below makes the real file
        // larger than that.
        ASSERT_TRUE(open_cached_file(&file));
        std::string added(g.added, 'x');
        std::ofstream(path, std::ios::binary | std::ios::app) << added;
        ASSERT_TRUE(read_cached_file(reader, &file, 0));
        EXPECT_EQ(text(), g.before + added) << g.before.size() << " + " << g.added;
    }
    EXPECT_EQ(reported(), "");
}

// A large regular file is mapped; what the reader gets is the same as a copy
// would be: the text, a new-line after it and zero padding, a DOS
// end-of-file mark dropped, another character set converted. One that grew
// after it was opened is read whole.
TEST_F(FileCache, LargeRegularFilesReadAsCopiesWould)
{
    // Large enough to take the mapped path described above. The new-line in the middle gives the
    // text more than one line.
    std::string large(300000, 'x');
    large[1000] = '\n';
    // Each case gives the input character set, the bytes on disk, the text the reader should see,
    // and how many bytes are appended after the open.
    struct {
        const char *charset;
        std::string contents;
        std::string text;
        size_t added;
    } cases[] = {
        {"UTF-8", large, large, 0},
        {"UTF-8", std::string(4096 * 80, 'y'), std::string(4096 * 80, 'y'), 0},
        {"UTF-8", large + "\x1a", large, 0},
        {"ISO-8859-1", large + "\xE9", large + "\xC3\xA9", 0},
        {"UTF-8", large, large + "zz", 2},
    };
    for (const auto &c : cases) {
        std::string path = make("large.h", c.contents);
        free_file_text(file.buffer_start);
        file = {};
        file.path = path.c_str();
        reader->settings.input_charset = c.charset;
        // The file is opened before anything is appended, so in the last case the file is larger
        // than its recorded size.
        ASSERT_TRUE(open_cached_file(&file));
        if (c.added != 0)
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(c.added, 'z');
        ASSERT_TRUE(read_cached_file(reader, &file, 0));
        EXPECT_EQ(text(), c.text) << c.charset << " " << c.contents.size();
        // The new-line after the text and the 15 zero bytes after it must be present whether the
        // file was copied or mapped.
        EXPECT_EQ(file.buffer[file.status.size], '\n');
        for (size_t i = 1; i < 16; i++)
            EXPECT_EQ(file.buffer[file.status.size + i], 0) << i;
    }
    EXPECT_EQ(reported(), "");
}
