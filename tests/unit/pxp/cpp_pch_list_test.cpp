/*
 * Tests writing the reader's list of entered files to a stream and loading it back, where each
 * stored entry is a size, an MD5 digest and a once-only flag, sorted bytewise after an 8-byte
 * header. The fixture builds cached_file records in its own arrays, links them into
 * reader->all_files, and reads or writes them through tmpfile streams. A loaded list is queried
 * with pch_list_contains, loading is checked against truncated input, and report_open_failure is
 * checked across the dependency settings.
 */
#include "pxp/cpp_pch_list.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "pxp/cpp_deps.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_files.h"
#include "reader_fixture.h"
#include "support/md5.h"
#include "temp_dir.h"

using namespace orv;

namespace {

struct PchList : reader_fixture {
    cached_file files[4] = {};
    std::string contents[4];
    cached_file *first_file = reader->all_files;
    // Restoring the head drops the fixture's array entries from reader->all_files, and the loaded
    // list is freed and reset so the next test starts without one.
    ~PchList() override
    {
        // The files are the fixture's, not the reader's to free.
        reader->all_files = first_file;
        if (loaded_pch_file_list != nullptr) {
            free(loaded_pch_file_list->entries);
            free(loaded_pch_file_list);
            loaded_pch_file_list = nullptr;
        }
    }

    // A found, read and entered file.
    cached_file *file(int i, const std::string &text, bool once_only)
    {
        // contents[i] owns the text, because buffer points into it and must stay valid as long as
        // the record does.
        contents[i] = text;
        cached_file *f = &files[i];
        f->name = f->path = "x.h";
        f->buffer = reinterpret_cast<const unsigned char *>(contents[i].data());
        f->status.size = int64_t(text.size());
        f->flags = CACHED_BUFFER_VALID | (once_only ? CACHED_ONCE_ONLY : 0);
        // stack_count 1 marks the file as entered, and the first test shows that the store skips a
        // file whose count is 0.
        f->stack_count = 1;
        // Each file is pushed at the head of the list, so the last file made comes first.
        f->next_file = reader->all_files;
        reader->all_files = f;
        return f;
    }
    std::string stored()
    {
        std::FILE *stream = tmpfile();
        EXPECT_TRUE(cpp_store_file_entries(reader, stream));
        // After the store the stream sits at its end, so ftell gives the number of bytes written.
        std::string bytes(size_t(ftell(stream)), '\0');
        rewind(stream);
        EXPECT_EQ(fread(bytes.data(), 1, bytes.size(), stream), bytes.size());
        fclose(stream);
        return bytes;
    }
    bool load(const std::string &bytes)
    {
        std::FILE *stream = tmpfile();
        fwrite(bytes.data(), 1, bytes.size(), stream);
        rewind(stream);
        bool ok = cpp_load_file_entries(reader, stream);
        fclose(stream);
        return ok;
    }
};

}  // namespace

TEST_F(PchList, StoreLoadAndLookUp)
{
    cached_file *guarded = file(0, "int a;\n", false);
    cached_file *once = file(1, "#pragma once\n", true);
    cached_file *unread = file(2, "skipped", false);
    // This file is not entered, so it is left out and only two entries are stored, not three.
    unread->stack_count = 0;
    std::string bytes = stored();
    // The size is 8 header bytes plus one entry for each of the two entered files; because the
    // second entry starts at 32, an entry is 24 bytes.
    ASSERT_EQ(bytes.size(), 8u + 2 * PCH_ENTRY_SIZE);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\2\0\0\0\1\0\0\0", 8));
    std::string first = bytes.substr(8, PCH_ENTRY_SIZE), second = bytes.substr(32);
    EXPECT_LT(memcmp(first.data(), second.data(), PCH_ENTRY_SIZE), 0) << "sorted";
    // The entry of the once-only file: its size, digest and flag.
    std::string entry = bytes[8] == 13 ? first : second;
    unsigned char digest[16];
    md5_digest_of_buffer("#pragma once\n", 13, digest);
    EXPECT_EQ(entry.substr(0, 4), std::string("\15\0\0\0", 4));
    EXPECT_EQ(memcmp(entry.data() + 4, digest, 16), 0);
    EXPECT_EQ(entry.substr(20), std::string("\1\0\0\0", 4));

    ASSERT_TRUE(load(bytes));
    ASSERT_NE(loaded_pch_file_list, nullptr);
    EXPECT_EQ(loaded_pch_file_list->count, 2u);
    // With false only once-only entries match, and with true the guarded file matches as well.
    EXPECT_TRUE(pch_list_contains(once, false));
    EXPECT_FALSE(pch_list_contains(guarded, false)) << "only once-only files without #import";
    EXPECT_TRUE(pch_list_contains(guarded, true));
    // The copy has the same 7-byte size but different text, so a match depends on the digest and
    // not on the size alone.
    cached_file other = *guarded;
    other.buffer = reinterpret_cast<const unsigned char *>("int b;\n");
    EXPECT_FALSE(pch_list_contains(&other, true));
}

TEST_F(PchList, DigestOfAFileNotInMemory)
{
    std::string name = orv::test::temp_template("orv-pch-");
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    cached_file *f = file(0, "abc", false);
    // With no valid buffer, the store reads the file at path to compute the digest.
    f->flags = 0;
    f->path = name.c_str();
    std::string bytes = stored();
    unsigned char digest[16];
    md5_digest_of_buffer("abc", 3, digest);
    // The digest starts at byte 12, after the 8-byte header and the entry's 4-byte size.
    EXPECT_EQ(memcmp(bytes.data() + 12, digest, 16), 0);

    // Once the file is gone, the store fails and reports the path together with the errno name.
    unlink(name.c_str());
    std::FILE *stream = tmpfile();
    EXPECT_FALSE(cpp_store_file_entries(reader, stream));
    fclose(stream);
    EXPECT_EQ(reported(), "6: " + std::string(name) + ": " + strerror(ENOENT) + " (ENOENT)\n");
}

TEST_F(PchList, LoadingIsBoundedByTheFile)
{
    EXPECT_FALSE(load(std::string("\0\0\0\x10\0\0\0\0", 8))) << "a count the file cannot hold";
    // A count of 1 followed by 23 bytes is one byte short of a 24-byte entry.
    EXPECT_FALSE(load(std::string("\1\0\0\0\0\0\0\0", 8) + std::string(23, 'x')));
    // Three bytes cannot hold the 8-byte header.
    EXPECT_FALSE(load(std::string("\0\0\0", 3)));
    // A failed load leaves no list behind.
    EXPECT_EQ(loaded_pch_file_list, nullptr);
    EXPECT_TRUE(load(std::string(8, '\0')));
    EXPECT_EQ(loaded_pch_file_list->count, 0u);
}

TEST_F(PchList, FailedOpensByDependencySettings)
{
    cached_file f = {};
    f.name = "gen.h";
    struct {
        int style;
        bool missing_generated, need_output, angled;
        const char *level;  // reported level, or "" when only a dependency
        bool dependency;
    } cases[] = {
        {0, false, false, false, "6", false}, {1, true, false, false, "", true},
        {1, true, true, false, "6", true},    {1, false, false, false, "6", false},
        {1, false, false, true, "0", false},  {1, false, true, true, "6", false},
        {2, true, false, true, "", true},
    };
    // Rows with missing_generated set record the name as a dependency, and they report only when
    // need_output is also set. Style 0, and style 1 without missing_generated, report and record
    // nothing.
    for (const auto &c : cases) {
        reader->settings.deps_style = c.style;
        reader->settings.deps_missing_generated = c.missing_generated;
        reader->settings.deps_need_output = c.need_output;
        // The set is deleted before each case so that dep_count counts only that case's
        // dependency.
        deps_delete_set(reader->deps);
        reader->deps = nullptr;
        f.error = ENOENT;
        errno = EBADF;  // the report uses the file's error, not a stale errno
        report_open_failure(reader, &f, c.angled, 0);
        // Reporting leaves f.error as it was.
        EXPECT_EQ(f.error, ENOENT);
        std::string expected =
            *c.level != 0 ? std::string(c.level) + ": gen.h: " + strerror(ENOENT) + " (ENOENT)\n"
                          : "";
        EXPECT_EQ(reported(), expected) << c.style << c.missing_generated << c.need_output;
        EXPECT_EQ(reader->deps != nullptr && reader->deps->dep_count == 1, c.dependency);
    }
}
