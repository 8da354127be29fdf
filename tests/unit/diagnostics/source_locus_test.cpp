/*
 * Prints quoted source lines with carets, range marks, labels and fix-its through
 * print_source_locus, comparing the text out of the engine's output. Files come from a
 * source_files fixture held as a member beside the engine fixture. print returns the whole output
 * so far, so tests that print more than once compare only the part after a saved size. Cases cover
 * multibyte and control characters, scrolling under a width limit, line numbers, rulers, colours,
 * and refusal of fix-its that cannot be laid out.
 */
#include "diagnostics/source_locus.h"

#include <climits>
#include <string>

#include "diagnostics/color.h"
#include "engine_fixture.h"
#include "source_fixture.h"

namespace orv {
namespace {

// The engine fixture supplies text_out and output; the source fixture supplies the table that
// locations here are built in.
class SourceLocus : public test::EngineTest {
protected:
    test::source_files src;

    void SetUp() override
    {
        EngineTest::SetUp();
        // Carets are switched on for every test; TheSameLocationIsQuotedOnce turns them off again
        // for its second location.
        text_out()->options.show_caret = true;
    }

    // A file of LINES, mapped with columns.
    const char *file(const std::string &text, int lines)
    {
        const char *path = src.write_file("t.c", text);
        // A hint of 400 leaves columns up to 399 addressable, enough for the 300-column line
        // scrolled in ALongLineIsScrolledToItsCaret.
        src.map_lines(path, lines, 400);
        return path;
    }

    std::string print(annotated_location *where, int kind = kind_error)
    {
        print_source_locus(text_out(), where, kind);
        // Flushing first makes sure everything printed reaches output before it is read.
        printer_flush(text_out()->printer);
        return output();
    }
};

TEST_F(SourceLocus, OneCaret)
{
    file("int x = foo;\n", 1);
    annotated_location where(&src.table, src.at(1, 9), nullptr);
    EXPECT_EQ(print(&where), " int x = foo;\n"
                             "         ^\n");
}

TEST_F(SourceLocus, RangeOverAMultibyteCharacter)
{
    file("s = \"\xC3\xA9\" + x;\n", 1);
    annotated_location where(&src.table, src.range(1, 5, 5, 8), nullptr);
    EXPECT_EQ(print(&where), " s = \"\xC3\xA9\" + x;\n"
                             "     ^~~\n");
}

// Bars drop from columns 5 and 9 to labels at those columns; a label that would run into the next
// label's column is pushed down a row.
TEST_F(SourceLocus, LabelledRangesOnALine)
{
    file("a = b + c;\n", 1);
    struct {
        const char *left, *right, *labels;
    } cases[] = {
        // Texts that do not meet share a line, under a line of bars.
        {"int", "float",
         "     |   |\n"
         "     int float\n"},
        // Otherwise the left one moves down a line.
        {"a long one", "x",
         "     |   |\n"
         "     |   x\n"
         "     a long one\n"},
    };
    text_out()->options.show_labels = true;
    size_t before = 0;
    for (const auto &c : cases) {
        fixed_text_labeler left(c.left), right(c.right);
        annotated_location where(&src.table, src.at(1, 7), nullptr);
        where.append_range(src.at(1, 5), range_without_caret, &left);
        where.append_range(src.at(1, 9), range_without_caret, &right);
        // Resetting the last quoted location makes the second case print again instead of being
        // skipped as already quoted.
        text_out()->last_location = 0;
        EXPECT_EQ(print(&where).substr(before), std::string(" a = b + c;\n"
                                                            "     ~ ^ ~\n") +
                                                    c.labels);
        // The next case's output is compared from here on, since output keeps growing.
        before = output().size();
    }
}

TEST_F(SourceLocus, FixitInsertionReplacementAndDeletion)
{
    file("int x = foo(1);\n", 1);
    {
        annotated_location where(&src.table, src.at(1, 9), nullptr);
        where.fixit_insert_before("&");
        EXPECT_EQ(print(&where), " int x = foo(1);\n"
                                 "         ^\n"
                                 "         &\n");
    }
    size_t before = output().size();
    {
        annotated_location where(&src.table, src.range(1, 9, 9, 11), nullptr);
        where.fixit_replace("bar");
        EXPECT_EQ(print(&where).substr(before), " int x = foo(1);\n"
                                                "         ^~~\n"
                                                "         bar\n");
    }
    before = output().size();
    {
        annotated_location where(&src.table, src.at(1, 9), nullptr);
        where.fixit_remove_span(src.at(1, 12), src.at(1, 14));
        EXPECT_EQ(print(&where).substr(before), " int x = foo(1);\n"
                                                "         ^\n"
                                                "            ---\n");
    }
}

// An inserted text ending in a newline at column 1 is shown as a whole line marked with + above
// the quoted line.
TEST_F(SourceLocus, WholeLineInsertionAboveTheLine)
{
    file("a\nb\nint main();\n", 3);
    annotated_location where(&src.table, src.at(3, 5), nullptr);
    where.fixit_insert_before(src.at(3, 1), "#include <x>\n");
    EXPECT_EQ(print(&where), "+#include <x>\n"
                             " int main();\n"
                             "     ^\n");
}

TEST_F(SourceLocus, LineNumbersAndAGapBetweenSpans)
{
    std::string text;
    for (int i = 1; i <= 50; i++)
        text += "line " + std::to_string(i) + "\n";
    file(text, 50);
    text_out()->options.show_line_numbers = true;
    annotated_location where(&src.table, src.at(10, 3), nullptr);
    where.append_range(src.at(50, 1), range_without_caret, nullptr);
    // The margin is sized for two-digit line numbers, and a row of dots marks the skipped lines
    // between 10 and 50.
    EXPECT_EQ(print(&where), " 10 | line 10\n"
                             "    |   ^\n"
                             "....\n"
                             " 50 | line 50\n"
                             "    | ~  \n");  // up to the primary caret's column
}

TEST_F(SourceLocus, ALongLineIsScrolledToItsCaret)
{
    std::string line;
    for (int i = 0; i < 300; i++)
        line += static_cast<char>('a' + i % 26);
    file(line + "\n", 1);
    text_out()->options.caret_width_limit = 80;
    annotated_location where(&src.table, src.at(1, 280), nullptr);
    // The caret keeps 10 columns on its right: 211 columns scroll away.
    EXPECT_EQ(print(&where), " " + line.substr(211) + "\n" + std::string(69, ' ') + "^\n");
}

// However narrow the width, the caret stays in sight, and neither the
// quoted line nor the caret line is wrapped at the printer's line limit.
TEST_F(SourceLocus, ANarrowWidthScrollsWithoutWrapping)
{
    std::string line = "abcdefghijklmnopqrstuvwxyz0123";
    file(line + "\n", 1);
    printer_set_line_limit(text_out()->printer, 6);
    text_out()->options.caret_width_limit = 5;
    annotated_location where(&src.table, src.at(1, 25), nullptr);
    // The quoted text starts at column 22, so the caret at 25 sits after 4 spaces; the 9 quoted
    // characters exceed both limits but stay on one line.
    EXPECT_EQ(print(&where), " " + line.substr(21) + "\n" + "    ^\n");
}

// Control characters of a quoted line are written as \xHH, tabs as a
// space; the caret and the range marks count the escaped forms.
TEST_F(SourceLocus, ControlCharactersAreShownEscaped)
{
    file("/* \x1b]0;title\x07 \x1b[2J */ x\t= \xc2\x9b \xff;\n", 1);
    annotated_location where(&src.table, src.at(1, 25), nullptr);
    where.append_range(src.range(1, 4, 4, 5), range_without_caret, nullptr);
    // The equals sign is byte 25; the three escaped bytes before it each add 3 columns, putting
    // the caret at display column 34. The range over bytes 4 and 5 gets 5 marks, 4 for the escape
    // and 1 for the bracket.
    EXPECT_EQ(print(&where), " /* \\x1b]0;title\\x07 \\x1b[2J */ x = \\xc2\\x9b \\xff;\n"
                             "    ~~~~~                         ^\n");
}

// Fix-its that the printer could not lay out are refused when they are
// added, so the line prints without them.
TEST_F(SourceLocus, FixitsWithoutALayoutAreRefusedBeforePrinting)
{
    file("abcdefgh;\ns = \"\xc3\xa9\";\n", 2);
    annotated_location overlapping(&src.table, src.at(1, 3), nullptr);
    overlapping.fixit_replace_span(src.at(1, 3), src.at(1, 6), "X");
    overlapping.fixit_insert_before(src.at(1, 4), "Y");
    // The count is 0, so the first fix-it is dropped as well, not only the one that overlaps it.
    EXPECT_EQ(overlapping.fixit_count(), 0u);
    EXPECT_EQ(print(&overlapping), " abcdefgh;\n"
                                   "   ^\n");
    size_t before = output().size();
    annotated_location splitting(&src.table, src.at(2, 6), nullptr);
    // Byte 7 is the second byte of the 2-byte character that starts at byte 6, so this insertion
    // would split it.
    splitting.fixit_insert_before(src.at(2, 7), "x");
    EXPECT_EQ(splitting.fixit_count(), 0u);
    EXPECT_EQ(print(&splitting).substr(before), " s = \"\xc3\xa9\";\n"
                                                "      ^\n");
}

TEST_F(SourceLocus, Colours)
{
    file("f(x);\n", 1);
    text_out()->printer->show_color = true;
    text_out()->options.colorize_source = true;
    annotated_location where(&src.table, src.at(1, 3), nullptr);
    where.fixit_replace("y");
    // Each colour name is passed with its length, 5 for error and 12 for fixit-insert.
    std::string error = color_start_sequence(true, "error", 5);
    std::string insert = color_start_sequence(true, "fixit-insert", 12);
    std::string end = color_end_sequence(true);
    EXPECT_EQ(print(&where), " f(" + error + "x" + end + ");\n" +    //
                                 "   " + error + "^" + end + "\n" +  //
                                 "   " + insert + "y" + end + "\n");
}

TEST_F(SourceLocus, TheSameLocationIsQuotedOnce)
{
    file("x;\n", 1);
    annotated_location where(&src.table, src.at(1, 1), nullptr);
    std::string first = print(&where);
    // The second print adds nothing, so the cumulative output still equals the first quote.
    EXPECT_EQ(print(&where), first);
    text_out()->options.show_caret = false;
    annotated_location other(&src.table, src.at(1, 2), nullptr);
    // With the caret off, a location on the line just quoted adds nothing either.
    EXPECT_EQ(print(&other), first);
}

// Trying whether a range is close enough prints nothing; the ruler comes
// with the quoted lines.
TEST_F(SourceLocus, ARulerOnlyAboveTheQuotedLines)
{
    file("a = b + c;\n\n\n\n\nz;\n", 6);
    text_out()->options.show_ruler = true;
    text_out()->options.caret_width_limit = 12;
    annotated_location where(&src.table, src.at(1, 5), nullptr);
    EXPECT_TRUE(add_range_if_close(text_out(), &where, src.at(1, 9), nullptr));
    EXPECT_FALSE(add_range_if_close(text_out(), &where, src.at(6, 1), nullptr));
    printer_flush(text_out()->printer);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(where.range_count(), 2u);
    // The ruler stops where the line does.
    EXPECT_EQ(print(&where), "          1\n"
                             " 1234567890\n"
                             " a = b + c;\n"
                             "     ^   ~\n");
}

// Without a width limit (the engine's default) the ruler spans the line.
TEST_F(SourceLocus, ARulerWithoutAWidthLimit)
{
    // The caret at column 9 lies past the 6 characters of the line, and the ruler runs to it, 9
    // columns with no tens digit.
    file("x = 1;\n", 1);
    text_out()->options.show_ruler = true;
    text_out()->options.caret_width_limit = INT_MAX;
    annotated_location where(&src.table, src.at(1, 9), nullptr);
    EXPECT_EQ(print(&where), "          \n"
                             " 123456789\n"
                             " x = 1;\n"
                             "         ^\n");
}

}  // namespace
}  // namespace orv
