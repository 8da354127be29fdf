/*
 * Tests the splay tree, the per-line editor `edited_source_line` and the per-file edit set
 * `source_edits`. A fixture writes each source to disk and maps its lines in the location table.
 * Each fix-it is added to an `annotated_location`, and `take_fixits` hands it to a set. The set
 * then yields edited content and unified diffs as malloc'd strings, or null once it is invalid.
 * Diffs are checked by running the external `patch` tool forward and then reversed, so the diff
 * must rebuild the edited file and undo it byte for byte.
 */
#include "diagnostics/edit_set.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/report.h"
#include "diagnostics/splay_tree.h"
#include "diagnostics/text_output.h"
#include "shell_word.h"
#include "source_fixture.h"

namespace orv {
namespace {

// Takes ownership of a malloc'd C string, copies it and frees it. A null result becomes the text
// "(null)", so a comparison fails with a readable message instead of building a std::string from a
// null pointer.
std::string owned(char *text)
{
    if (text == nullptr)
        return "(null)";
    std::string result = text;
    std::free(text);
    return result;
}

TEST(SplayTree, WalksInOrderAndFindsSuccessors)
{
    splay_tree *tree = splay_tree_new(splay_compare_ints, nullptr, nullptr);
    // Keys go in scrambled order; the in-order walk below must still report them sorted.
    for (int key : {50, 10, 90, 30, 70, 20, 80, 40, 60})
        splay_tree_insert(tree, splay_key(key), nullptr);
    // Inserting a key already present adds no node: the walk still sees nine keys, and lookup of
    // 30 returns the new value.
    splay_tree_insert(tree, splay_key(30), tree);  // replaces the value only
    std::vector<int> keys;
    splay_tree_foreach(
        tree,
        [](splay_node *node, void *data) {
            static_cast<std::vector<int> *>(data)->push_back(int(node->key));
            return 0;
        },
        &keys);
    EXPECT_EQ(keys, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(splay_tree_lookup(tree, 30)->value, tree);
    EXPECT_EQ(splay_tree_lookup(tree, 35), nullptr);
    // Successor of the absent key 35 is the next larger key, 40; for the present key 40 it is
    // strictly greater (50); the largest key 90 has none.
    EXPECT_EQ(splay_tree_successor(tree, 35)->key, 40u);
    EXPECT_EQ(splay_tree_successor(tree, 40)->key, 50u);
    EXPECT_EQ(splay_tree_successor(tree, 90), nullptr);
    EXPECT_EQ(splay_tree_min(tree)->key, 10u);
    splay_tree_delete(tree);
}

TEST(EditedLine, ColumnsOfTheUneditedLineFollowEarlierEdits)
{
    // Columns are 1-based and an edit covers start up to but not including next. So (5, 8)
    // replaces "456" with five bytes, giving a recorded shift of +2 at column 5.
    edited_source_line line(1, "0123456789", 10);
    ASSERT_TRUE(line.apply_fixit(5, 8, "abcde", 5));
    EXPECT_EQ(std::string(line.content, line.length), "0123abcde789");
    ASSERT_EQ(vec_length(line.shifts), 1u);
    EXPECT_EQ((*line.shifts)[0].column, 5);
    EXPECT_EQ((*line.shifts)[0].delta, 2);
    // Original column 9 ('8') lies after the shift at column 5, so it maps to 9 + 2 = 11.
    EXPECT_EQ(line.shifted_column(9), 11);
    // Columns are given in terms of the unedited line: (9, 10) is still the original '8', found at
    // column 11 of the edited text.
    ASSERT_TRUE(line.apply_fixit(9, 10, "X", 1));
    EXPECT_EQ(std::string(line.content), "0123abcde7X9");

    // On an empty line, column 1 (one past the end) is a valid insertion point, but column 3 lies
    // beyond the line and is rejected.
    edited_source_line empty(1, "", 0);
    EXPECT_TRUE(empty.apply_fixit(1, 1, "x", 1));
    EXPECT_EQ(std::string(empty.content), "x");
    EXPECT_FALSE(empty.apply_fixit(3, 3, "y", 1));
}

// An edit that ends where an earlier one begins keeps the earlier text:
// its end is not moved past it.
TEST(EditedLine, AnEditEndingWhereAnEarlierOneBeginsLeavesItsText)
{
    edited_source_line line(1, "abcdefgh", 8);
    // "ef" becomes "XYZ", giving "abcdXYZgh". The next edit (3, 5) ends exactly at column 5, where
    // this one starts.
    ASSERT_TRUE(line.apply_fixit(5, 7, "XYZ", 3));
    ASSERT_TRUE(line.apply_fixit(3, 5, "Q", 1));
    EXPECT_EQ(std::string(line.content), "abQXYZgh");
    ASSERT_TRUE(line.apply_fixit(1, 1, "<", 1));
    // The start column 1 follows the "<" insertion, while the end column 3 stops before "Q". So
    // only "ab" is removed.
    ASSERT_TRUE(line.apply_fixit(1, 3, "", 0));
    EXPECT_EQ(std::string(line.content), "<QXYZgh");
}

TEST(EditedLine, AColumnShiftedBeforeTheLineFails)
{
    edited_source_line line(1, "0123456789", 10);
    // The shift of -8 at column 2 maps original column 3 to 3 - 8 = -5, before the line start. So
    // the next edit fails and leaves the content untouched.
    ASSERT_TRUE(line.apply_fixit(2, 10, "", 0));  // removes 8 bytes
    EXPECT_EQ(std::string(line.content), "09");
    EXPECT_FALSE(line.apply_fixit(3, 4, "ab", 2));
    EXPECT_EQ(std::string(line.content), "09");
}

// The fixture supplies file writing, the line table and `at(line, column)` locations. `edits` is
// the set shared by tests that use the `fixit` helper.
class EditSetTest : public test::SourceFiles {
protected:
    source_edits edits;

    // A file of the text, mapped in the line table.
    const char *source(const char *name, const std::string &text)
    {
        const char *path = write_file(name, text);
        int lines = 0;
        for (char c : text)
            lines += c == '\n';
        // One more line than there are newlines is mapped, so a last line without a newline is
        // also covered.
        map_lines(path, lines + 1);
        return path;
    }

    // One diagnostic's fix-it on LINE, from column START up to NEXT.
    void fixit(int line, int start, int next, const char *text)
    {
        annotated_location where(&table, at(line, 1), nullptr);
        where.try_add_fixit(at(line, start), at(line, next), text);
        // Asserting the count makes a fix-it refused by `try_add_fixit` stop the test here, rather
        // than yielding an empty set that passes vacuously.
        ASSERT_EQ(where.fixit_count(), 1u);
        edits.take_fixits(&where);
    }

    std::string read(const std::string &path)
    {
        // Binary mode keeps every byte, including carriage returns, so comparisons are exact.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // patch applies DIFF to ORIGINAL giving exactly EDITED, and reversed
    // gives ORIGINAL back.
    void expect_patch_round_trip(const std::string &original, const std::string &diff,
                                 const std::string &edited)
    {
        std::string old_path = write_file("old", original);
        std::string diff_path = write_file("diff", diff);
        std::string new_path = write_file("new", "");
        std::string back_path = write_file("back", "");
        std::string rejects = write_file("rejects", "");
        using orv::test::shell_word;
        // `--fuzz=0` makes patch require every context line to match exactly. `-o` writes the
        // result to a separate file, leaving the input intact, and `-r` sends any rejects to a
        // scratch file. Paths are shell-quoted because names can contain spaces.
        std::string options =
            " -s --fuzz=0 --no-backup-if-mismatch -r " + shell_word(rejects) + " -o ";
        std::string input = " < " + shell_word(diff_path);
        ASSERT_EQ(std::system(("patch" + options + shell_word(new_path) + " " +
                               shell_word(old_path) + input)
                                  .c_str()),
                  0)
            << diff;
        EXPECT_EQ(read(new_path), edited) << diff;
        // The same diff applied with `-R` to the patched file must give back the original.
        ASSERT_EQ(std::system(("patch -R" + options + shell_word(back_path) + " " +
                               shell_word(new_path) + input)
                                  .c_str()),
                  0)
            << diff;
        EXPECT_EQ(read(back_path), original) << diff;
    }
};

std::string numbered_lines(int count)
{
    std::string text;
    for (int i = 1; i <= count; i++)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST_F(EditSetTest, PatchReproducesTheEditedFile)
{
    struct edit {
        int line, start, next;
        const char *text;
    };
    struct {
        const char *name;
        std::string original;
        std::vector<edit> fixits;
        std::string edited;
    } cases[] = {
        {"insertion",
         numbered_lines(5),
         {{3, 5, 5, "_new"}},
         "line 1\nline 2\nline_new 3\nline 4\nline 5\n"},
        {"replacement",
         numbered_lines(5),
         {{2, 1, 5, "row"}},
         "line 1\nrow 2\nline 3\nline 4\nline 5\n"},
        {"deletion", numbered_lines(5), {{4, 1, 6, ""}}, "line 1\nline 2\nline 3\n4\nline 5\n"},
        {"two edits on one line",
         "int x = a + b;\n",
         {{1, 9, 10, "alpha"}, {1, 13, 14, "beta"}},
         "int x = alpha + beta;\n"},
        {"edits seven lines apart",
         numbered_lines(20),
         {{10, 6, 8, "ten"}, {17, 6, 8, "x"}},
         [] {
             std::string text = numbered_lines(20);
             text.replace(text.find("line 10"), 7, "line ten");
             text.replace(text.find("line 17"), 7, "line x");
             return text;
         }()},
        {"file without final newline", "a\nb\nc", {{1, 1, 2, "A"}}, "A\nb\nc"},
        {"last line without final newline", "a\nb\nc", {{3, 1, 2, "C"}}, "a\nb\nC"},
        {"newline insertion", numbered_lines(3), {{2, 1, 1, "\n"}}, "line 1\n\nline 2\nline 3\n"},
        {"whole line insertion",
         numbered_lines(3),
         {{1, 1, 1, "first\n"}},
         "first\nline 1\nline 2\nline 3\n"},
        {"edit on the last line",
         numbered_lines(4),
         {{4, 6, 6, "four "}},
         "line 1\nline 2\nline 3\nline four 4\n"},
        {"inserted line before a changed line",
         numbered_lines(4),
         {{2, 1, 1, "new\n"}, {3, 1, 5, "LINE"}},
         "line 1\nnew\nline 2\nLINE 3\nline 4\n"},
        {"changed lines around an inserted line",
         numbered_lines(4),
         {{1, 1, 5, "L"}, {2, 1, 1, "new\n"}, {3, 1, 5, "L"}},
         "L 1\nnew\nline 2\nL 3\nline 4\n"},
    };
    for (const auto &c : cases) {
        // Each case uses its own file name and a fresh set, so earlier cases cannot leak edits
        // into later ones.
        SCOPED_TRACE(c.name);
        const char *path = source(c.name, c.original);
        source_edits set;
        for (const edit &e : c.fixits) {
            annotated_location where(&table, at(e.line, 1), nullptr);
            where.try_add_fixit(at(e.line, e.start), at(e.line, e.next), e.text);
            ASSERT_EQ(where.fixit_count(), 1u);
            set.take_fixits(&where);
        }
        ASSERT_TRUE(set.valid);
        EXPECT_EQ(owned(set.file_content(path)), c.edited);
        // With `false` the diff starts at the hunk header, as the next tests' expected text shows.
        // Patch is therefore always given the target file by name.
        expect_patch_round_trip(c.original, owned(set.diff_text(false)), c.edited);
    }
}

TEST_F(EditSetTest, ExactDiffs)
{
    const char *path = source("two.c", "first\nsecond\n");
    fixit(1, 1, 6, "1st");
    // Only two lines exist, so the three-line context is cut to the single unchanged line
    // "second".
    std::string diff = std::string("--- ") + path + "\t\n+++ " + path +
                       "\t\n@@ -1,2 +1,2 @@\n-first\n+1st\n second\n";
    // With `true` the diff gets "---" and "+++" headers naming the file, each followed by a tab.
    EXPECT_EQ(owned(edits.diff_text(true)), diff);

    // A printer that wraps its lines leaves the diff as it is.
    text_printer narrow(8);
    edits.write_all_diffs(&narrow, true);
    EXPECT_EQ(printer_text(&narrow), diff);
}

TEST_F(EditSetTest, AWholeLineInsertionAddsOneLine)
{
    source("f.c", numbered_lines(8));
    fixit(5, 1, 1, "inserted\n");
    EXPECT_EQ(owned(edits.diff_text(false)),
              "@@ -2,6 +2,7 @@\n line 2\n line 3\n line 4\n+inserted\n line 5\n line 6\n"
              " line 7\n");
}

TEST_F(EditSetTest, NearbyEditedLinesShareAHunk)
{
    struct {
        int first, second;
        bool insertion_first;
        int hunks;
    } cases[] = {
        {10, 16, false, 1},
        {10, 17, false, 2},
        {10, 15, true, 1},
        {10, 16, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " " << c.insertion_first);
        // The name encodes the case, so each case writes and maps its own file.
        std::string name = "f" + std::to_string(c.second) + (c.insertion_first ? "i" : "r");
        const char *path = source(name.c_str(), numbered_lines(30));
        source_edits set;
        annotated_location where(&table, at(c.first, 1), nullptr);
        if (c.insertion_first)
            where.try_add_fixit(at(c.first, 1), at(c.first, 1), "new\n");
        else
            where.try_add_fixit(at(c.first, 1), at(c.first, 5), "LINE");
        set.take_fixits(&where);
        annotated_location other(&table, at(c.second, 1), nullptr);
        other.try_add_fixit(at(c.second, 1), at(c.second, 5), "LINE");
        set.take_fixits(&other);
        std::string diff = owned(set.diff_text(false));
        int hunks = 0;
        for (size_t at = diff.find("@@ -"); at != std::string::npos; at = diff.find("@@ -", at + 1))
            hunks++;
        EXPECT_EQ(hunks, c.hunks) << diff;
        std::string edited = owned(set.file_content(path));
        // Whether merged or split, the hunks must still patch to the edited content.
        expect_patch_round_trip(numbered_lines(30), diff, edited);
    }
}

// The diff reads lines here and there; the content asked for afterwards
// still ends as the file does.
TEST_F(EditSetTest, ContentAfterTheDiffKeepsAMissingFinalNewline)
{
    std::string original = numbered_lines(200);
    original.pop_back();
    const char *path = source("open.c", original);
    fixit(1, 1, 5, "LINE");
    std::string diff = owned(edits.diff_text(false));
    std::string edited = "LINE" + original.substr(4);
    EXPECT_EQ(owned(edits.file_content(path)), edited);
    expect_patch_round_trip(original, diff, edited);
}

// Emptying the last line of a file without a final newline removes that
// line: the file then ends with the newline of the line before.
TEST_F(EditSetTest, EmptyingTheLastLineWithoutANewlineRemovesIt)
{
    struct {
        const char *name;
        std::string original;
        int line;
        std::string diff;
        std::string edited;
    } cases[] = {
        {"second of two", "a\nb", 2, "@@ -1,2 +1,1 @@\n a\n-b\n\\ No newline at end of file\n",
         "a\n"},
        {"only line", "b", 1, "@@ -1,1 +0,0 @@\n-b\n\\ No newline at end of file\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *path = source(c.name, c.original);
        source_edits set;
        annotated_location where(&table, at(c.line, 1), nullptr);
        where.try_add_fixit(at(c.line, 1), at(c.line, 2), "");
        set.take_fixits(&where);
        std::string diff = owned(set.diff_text(false));
        EXPECT_EQ(diff, c.diff);
        EXPECT_EQ(owned(set.file_content(path)), c.edited);
        expect_patch_round_trip(c.original, diff, c.edited);
    }
}

// Random sets of fix-its over random files, with and without a final
// newline: patch turns each file into the edited content and back.
TEST_F(EditSetTest, RandomFixitSetsRoundTripThroughPatch)
{
    // A fixed seed keeps every round reproducible; `below(n)` yields 0 to n - 1.
    std::mt19937 random(28);
    auto below = [&](int n) { return static_cast<int>(random() % unsigned(n)); };
    // The empty text appears twice, making deletions more frequent than the other texts.
    const char *const texts[] = {"", "", "x", "yz", "\t;", "\n", "new line\n"};
    int applied = 0;
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        std::vector<std::string> lines(size_t(1 + below(6)));
        for (std::string &line : lines)
            for (int n = below(7); n > 0; n--)
                line += "ab c\t{};"[below(8)];
        bool final_newline = below(2) == 0;
        // An empty last line without a final newline would be the same bytes as one fewer line
        // with a newline, which would disagree with `lines` and the mapped line count.
        if (!final_newline && lines.back().empty())
            lines.back() = "z";
        std::string original;
        for (size_t i = 0; i < lines.size(); i++)
            original += lines[i] + (i + 1 < lines.size() || final_newline ? "\n" : "");
        std::string name = "random" + std::to_string(round);
        const char *path = source(name.c_str(), original);

        source_edits set;
        for (int n = 1 + below(4); n > 0; n--) {
            int line = 1 + below(int(lines.size()));
            int length = int(lines[size_t(line - 1)].size());
            // Start ranges over 1 to length + 1, and next over start to length + 1, so every range
            // stays within the line or just past its end.
            int start = 1 + below(length + 1);
            int next = start + below(length + 2 - start);
            const char *text = texts[below(7)];
            if (below(4) == 0) {  // the whole line removed
                start = 1;
                next = length + 1;
                text = "";
            }
            // Text with a newline is only inserted at column 1 with an empty range. That is the
            // whole-line insertion form the other cases accept; a newline mid-line is refused.
            if (std::strchr(text, '\n') != nullptr)
                start = next = 1;
            annotated_location where(&table, at(line, 1), nullptr);
            where.try_add_fixit(at(line, start), at(line, next), text);
            set.take_fixits(&where);
        }
        // Random edits can overlap or conflict and leave the set invalid. Such rounds are skipped,
        // but at least 100 of the 200 must be usable.
        if (!set.valid)
            continue;
        applied++;
        std::string diff = owned(set.diff_text(false));
        std::string edited = owned(set.file_content(path));
        // Edits can cancel out, for example an empty text over an empty range. The diff is then
        // empty, and only the unchanged content is checked.
        if (diff.empty()) {
            EXPECT_EQ(edited, original);
            continue;
        }
        expect_patch_round_trip(original, diff, edited);
    }
    EXPECT_GT(applied, 100);
}

TEST_F(EditSetTest, FilesInNameOrder)
{
    const char *b = source("b.c", "b\n");
    fixit(1, 1, 2, "B");
    const char *a = source("a.c", "a\n");
    fixit(1, 1, 2, "A");
    std::string diff = owned(edits.diff_text(true));
    // "b.c" was edited first, yet "a.c" appears first in the diff: files are ordered by name, not
    // by arrival.
    EXPECT_LT(diff.find(a), diff.find(b));
    // "a" was replaced by the single byte "A", so there is no shift and column 2 stays 2.
    EXPECT_EQ(edits.effective_column(a, 1, 2), 2);
}

TEST_F(EditSetTest, AnImpossibleFixitInvalidatesTheSet)
{
    source("f.c", numbered_lines(3));
    fixit(1, 1, 2, "L");
    annotated_location spans_lines(&table, at(1, 1), nullptr);
    spans_lines.fixits.append(new_fixit_edit(nullptr, at(1, 2), at(2, 1), "x"));
    edits.take_fixits(&spans_lines);
    EXPECT_FALSE(edits.valid);
    // Once invalid, the set yields null for both the diff and the content, even though the earlier
    // fix-it alone was valid.
    EXPECT_EQ(edits.diff_text(false), nullptr);
    EXPECT_EQ(edits.file_content("f.c"), nullptr);

    source_edits column_zero;
    annotated_location at_column_zero(&table, at(1, 1), nullptr);
    at_column_zero.fixits.append(new_fixit_edit(nullptr, at(1, 0), at(1, 0), "x"));
    column_zero.take_fixits(&at_column_zero);
    EXPECT_FALSE(column_zero.valid);

    source_edits refused;
    annotated_location dropped(&table, at(1, 1), nullptr);
    dropped.try_add_fixit(at(1, 2), at(1, 2), "a\nb");
    refused.take_fixits(&dropped);
    // A location whose fix-it was refused by `try_add_fixit` still invalidates the set it is
    // handed to, as the expectation shows.
    EXPECT_FALSE(refused.valid);
}

TEST_F(EditSetTest, AnEditBeforeTheStartOfTheLineFailsTheSet)
{
    const char *path = source("f.c", "0123456789\n");
    // This repeats the per-line shift failure at set level: removing 8 bytes from column 2 moves
    // column 3 before the line start.
    fixit(1, 2, 10, "");
    fixit(1, 3, 4, "ab");
    EXPECT_FALSE(edits.valid);
    EXPECT_EQ(edits.file_content(path), nullptr);
}

// A file with a line ended by a carriage return alone gets no diff: patch
// would read that line and the next as one.
TEST_F(EditSetTest, AFileWithALoneCarriageReturnGetsNoDiff)
{
    const char *path = source("f.c", "ab\rcdef\nxyz\n");
    // The edit avoids the bytes around the lone carriage return, yet the whole set is still
    // rejected.
    fixit(3, 1, 2, "X");
    EXPECT_FALSE(edits.valid);
    EXPECT_EQ(edits.diff_text(true), nullptr);
    EXPECT_EQ(edits.file_content(path), nullptr);

    // Unedited, such a file has no content either: joining its lines by
    // new-lines would change it.
    source_edits unedited;
    EXPECT_EQ(unedited.file_content(path), nullptr);
}

// The engine hands the fix-its of each reported diagnostic to its edit set,
// except those that may only be shown.
TEST_F(EditSetTest, TheEngineCollectsFixitsThatMayBeApplied)
{
    const char *path = source("f.c", "int a\nint b\n");
    diagnostic_engine *engine = global_diagnostic_engine;
    *engine = diagnostic_engine{};
    diagnostic_engine_init(engine, 1);
    std::FILE *sink = std::fopen("/dev/null", "w");
    // Printed diagnostics go to /dev/null so they do not clutter the test output.
    text_output_of(engine)->printer->buffer->stream = sink;
    engine->edits = new source_edits;

    annotated_location first(&table, at(1, 5), nullptr);
    // Column 5 of "int a" is 'a', so the insertion after it yields "int a;".
    first.fixit_insert_after(";");
    error_at(&first, "expected %<;%>");
    annotated_location second(&table, at(2, 5), nullptr);
    second.fixit_insert_after(";");
    second.cannot_auto_apply = true;
    error_at(&second, "expected %<;%>");
    EXPECT_EQ(owned(engine->edits->file_content(path)), "int a;\nint b\n");

    diagnostic_engine_shutdown(engine);
    // After shutdown the engine's edit-set pointer is null.
    EXPECT_EQ(engine->edits, nullptr);
    std::fclose(sink);
}

}  // namespace
}  // namespace orv
