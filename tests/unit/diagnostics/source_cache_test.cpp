#include "diagnostics/source_cache.h"

#include <algorithm>
#include <string>

#include "diagnostics/location_expand.h"
#include "source_fixture.h"

namespace orv {
namespace {

using test::SourceFiles;

std::string line_of(const char *path, int line)
{
    text_slice slice = source_line_text(path, line);
    return slice.data == nullptr ? "<none>" : std::string(slice.data, size_t(slice.length));
}

TEST_F(SourceFiles, LinesWithoutFinalNewlineAndWithCarriageReturns)
{
    const char *path = write_file("crlf.c", "a\r\nbb\r\nccc");
    EXPECT_EQ(line_of(path, 1), "a\r");
    EXPECT_EQ(line_of(path, 2), "bb\r");
    EXPECT_EQ(line_of(path, 3), "ccc");
    EXPECT_TRUE(file_lacks_final_newline(path));
    EXPECT_EQ(line_of(path, 4), "<none>");
    EXPECT_EQ(line_of(path, 0), "<none>");

    const char *ended = write_file("ended.c", "x\ny\n");
    EXPECT_EQ(line_of(ended, 2), "y");
    EXPECT_FALSE(file_lacks_final_newline(ended));
    EXPECT_EQ(line_of(ended, 3), "<none>");
    EXPECT_EQ(line_of("/nonexistent/file.c", 1), "<none>");
    EXPECT_FALSE(file_lacks_final_newline("/nonexistent/file.c"));
}

// A carriage return alone ends a line, as it does for the lexer.
TEST_F(SourceFiles, LoneCarriageReturnsEndLines)
{
    const char *path = write_file("cr.c", "a\rb\r\nc\n\rd\r");
    const char *lines[] = {"a", "b\r", "c", "", "d"};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(line_of(path, i + 1), lines[i]) << "line " << i + 1;
    EXPECT_EQ(line_of(path, 6), "<none>");
    EXPECT_FALSE(file_lacks_final_newline(path));
}

TEST_F(SourceFiles, TheFinalNewlineIsTheFilesWhereverReadingStands)
{
    // Asked before any line is read, and after going back to a line that
    // ends in a newline.
    const char *ended = write_file("ended.c", "x\ny\n");
    EXPECT_FALSE(file_lacks_final_newline(ended));
    EXPECT_EQ(line_of(ended, 1), "x");

    const char *open = write_file("open.c", "a\nb\nc");
    EXPECT_EQ(line_of(open, 3), "c");
    EXPECT_EQ(line_of(open, 1), "a");
    EXPECT_TRUE(file_lacks_final_newline(open));
    EXPECT_EQ(line_of(open, 2), "b");  // reading goes on from where it stood
}

TEST_F(SourceFiles, LinesLongerThanTheFirstBlock)
{
    std::string longest(10000, 'x');
    const char *path = write_file("long.c", "short\n" + longest + "\nend");
    EXPECT_EQ(line_of(path, 2), longest);
    EXPECT_EQ(line_of(path, 3), "end");
    EXPECT_EQ(line_of(path, 1), "short");  // re-read from the start
    // A regular file is mapped whole, never read again block by block.
    const source_cache_entry *entry = source_cache_find(path);
    EXPECT_TRUE(entry->mapped);
    EXPECT_EQ(entry->bytes_read, 10010u);
}

TEST_F(SourceFiles, TheLeastUsedFileIsEvicted)
{
    const char *paths[18];
    for (int i = 0; i < 18; i++) {
        std::string name = "f" + std::to_string(i) + ".c";
        paths[i] = write_file(name.c_str(), "line of " + name + "\n");
    }
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(line_of(paths[i], 1), std::string("line of f") + std::to_string(i) + ".c");
    unsigned before = source_cache_find(paths[0])->use_count;
    EXPECT_EQ(source_cache_find(paths[0])->use_count, before + 2);  // a hit adds 2

    EXPECT_EQ(line_of(paths[16], 1), "line of f16.c");
    EXPECT_EQ(source_cache_find(paths[1]), nullptr);  // the least used
    EXPECT_NE(source_cache_find(paths[0]), nullptr);
    EXPECT_EQ(line_of(paths[17], 1), "line of f17.c");
    EXPECT_NE(source_cache_find(paths[16]), nullptr);  // the newest stays
    // An evicted file is read again on demand.
    EXPECT_EQ(line_of(paths[1], 1), "line of f1.c");
}

TEST_F(SourceFiles, LineRecordsServeBackwardJumps)
{
    std::string text;
    for (int i = 1; i <= 10; i++)
        text += "line " + std::to_string(i) + "\n";
    const char *path = write_file("ten.c", text);
    map_lines(path, 10);
    EXPECT_EQ(line_of(path, 3), "line 3");
    source_cache_entry *entry = source_cache_find(path);
    EXPECT_EQ(entry->total_lines, 10u);
    EXPECT_EQ(line_of(path, 1), "line 1");
    EXPECT_EQ(entry->line_number, 3u);  // not read again
    EXPECT_EQ(line_of(path, 9), "line 9");
    EXPECT_EQ(line_of(path, 2), "line 2");
}

TEST_F(SourceFiles, RecordsSpreadOverALongFile)
{
    std::string text;
    for (int i = 1; i <= 1000; i++)
        text += std::to_string(i) + "\n";
    const char *path = write_file("long.c", text);
    map_lines(path, 1000);
    EXPECT_EQ(line_of(path, 1000), "1000");
    source_cache_entry *entry = source_cache_find(path);
    EXPECT_EQ(vec_length(entry->line_records), 100u);
    for (int line : {999, 1, 517, 10, 11, 500})
        EXPECT_EQ(line_of(path, line), std::to_string(line));
}

// Lines past the count the line table knew when the file was opened are
// recorded as they are passed: quoting one again reads nothing, wherever
// reading stands.
TEST_F(SourceFiles, LinesPastTheKnownCountAreRecorded)
{
    std::string text;
    for (int i = 1; i <= 1000; i++)
        text += "line " + std::to_string(i) + "\n";
    for (unsigned known : {0u, 10u, 150u}) {
        std::string name = "grown" + std::to_string(known) + ".c";
        const char *path = write_file(name.c_str(), text);
        if (known != 0)
            map_lines(path, int(known));
        EXPECT_EQ(line_of(path, 600), "line 600");
        source_cache_entry *entry = source_cache_find(path);
        ASSERT_EQ(entry->total_lines, known);
        EXPECT_EQ(vec_length(entry->line_records), std::min(known, 100u) + 600 - known);
        for (int line : {600, 400, 151, 11, 1, 599})
            EXPECT_EQ(line_of(path, line), "line " + std::to_string(line)) << known;
        EXPECT_EQ(entry->line_number, 600u) << known;  // nothing read again
        EXPECT_EQ(line_of(path, 1000), "line 1000");
        EXPECT_EQ(line_of(path, 700), "line 700");
        EXPECT_EQ(line_of(path, 1001), "<none>");
        EXPECT_EQ(line_of(path, 999), "line 999");
    }
}

// Where 100 records spread over more than 100 known lines end before the
// last known line, that line is found among them, not among the records of
// the lines read past the count.
TEST_F(SourceFiles, TheLastKnownLineIsFoundAfterReadingPastIt)
{
    std::string text;
    for (int i = 1; i <= 300; i++)
        text += "line " + std::to_string(i) + "\n";
    for (int known : {101, 105, 150, 199}) {
        std::string name = "past" + std::to_string(known) + ".c";
        const char *path = write_file(name.c_str(), text);
        map_lines(path, known);
        EXPECT_EQ(line_of(path, 300), "line 300");
        for (int line : {known, known - 1, known + 1, 1, known})
            EXPECT_EQ(line_of(path, line), "line " + std::to_string(line)) << known;
    }
}

TEST_F(SourceFiles, ForcedEvictionForgetsTheFile)
{
    const char *path = write_file("gone.c", "one\n");
    EXPECT_EQ(line_of(path, 1), "one");
    diagnostics_file_cache_forcibly_evict_file(path);
    EXPECT_EQ(source_cache_find(path), nullptr);
    EXPECT_EQ(line_of(path, 1), "one");
}

}  // namespace
}  // namespace orv
