/*
 * Tests the text printer: word wrapping, prefix rules, escaping, flushing to a stream, copying,
 * DOT and HTML label output, UTF-8 decoding and number printing. Most tests write through the
 * printer's put functions into its buffer and read the result back with text_of, which also
 * empties the buffer, so one test can check several writes in turn. The flush and label tests
 * instead point the buffer's stream at a captured_stream, an in-memory stdio stream, and read what
 * reached it.
 */
#include "diagnostics/text_printer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace orv {
namespace {

// Reads the buffered text and then clears it, so each check sees only what was written since the
// previous one.
std::string text_of(text_printer *printer)
{
    std::string text = printer_text(printer);
    printer_clear_text(printer);
    return text;
}

// Everything the printer flushes to its stream.
class captured_stream {
public:
    // open_memstream allocates data_ itself and updates data_ and size_ only when the stream is
    // flushed or closed.
    captured_stream() { stream_ = open_memstream(&data_, &size_); }
    ~captured_stream()
    {
        // The stream is closed before data_ is freed, because closing can still write to and
        // reallocate that buffer.
        std::fclose(stream_);
        std::free(data_);
    }
    std::FILE *stream() { return stream_; }
    std::string text()
    {
        // Without this flush, data_ and size_ could lag behind the latest writes.
        std::fflush(stream_);
        return std::string(data_, size_);
    }

private:
    char *data_ = nullptr;
    size_t size_ = 0;
    std::FILE *stream_;
};

TEST(TextPrinter, WithoutWrappingNothingWrapsAndNoSpaceIsDropped)
{
    // A limit of 0 turns wrapping off, so leading, repeated and trailing spaces all survive.
    text_printer printer(0);
    printer_put_string(&printer, "  leading and   many   spaces ");
    for (int i = 0; i < 100; i++)
        printer_put_char(&printer, ' ');
    EXPECT_EQ(text_of(&printer), "  leading and   many   spaces " + std::string(100, ' '));
}

TEST(TextPrinter, MaxLengthWidensForAPrefixOnEveryLine)
{
    text_printer printer(20);
    printer.rule = PREFIX_RULE_EVERY_LINE;
    // The prefix is heap-allocated, since printer_take_prefix later hands it back for the caller
    // to free.
    printer_set_prefix(&printer, strdup("0123456789"));
    // With a 10-character prefix under PREFIX_RULE_EVERY_LINE, a limit of 20 gives a max_length of
    // 52. A limit of 60 is already above that, so it stays 60. Under PREFIX_RULE_ONCE, max_length
    // equals the limit.
    EXPECT_EQ(printer.max_length, 52);
    printer_set_line_limit(&printer, 60);
    EXPECT_EQ(printer.max_length, 60);
    printer.rule = PREFIX_RULE_ONCE;
    printer_set_line_limit(&printer, 20);
    EXPECT_EQ(printer.max_length, 20);
}

TEST(TextPrinter, WrapsAtWordsAndKeepsLongWordsWhole)
{
    text_printer printer(10);
    printer_put_string(&printer, "aaa bbb ccc supercalifragilistic dd");
    // With a limit of 10, "aaa bbb " is 8 characters, and adding "ccc" would reach 11, so the line
    // breaks after the space. The 20-character word overflows the limit but is kept whole on its
    // own line. The space after it is not carried onto the line that holds "dd".
    EXPECT_EQ(text_of(&printer), "aaa bbb \nccc \nsupercalifragilistic\ndd");
}

// The prefix (or the indent after it) is written when a write starts a line,
// not at newlines inside one write.
TEST(TextPrinter, PrefixOnceThenIndent)
{
    text_printer printer(0);
    printer_set_prefix(&printer, strdup("p: "));
    printer_put_string(&printer, "one\ntwo\n");
    printer_put_string(&printer, "three");
    // The first write ends at a newline, so the next write starts a line and gets three spaces,
    // the width of "p: ". The "two" inside the first write gets nothing.
    EXPECT_EQ(text_of(&printer), "p: one\ntwo\n   three");
}

TEST(TextPrinter, PrefixEveryLineAndNever)
{
    text_printer printer(0);
    printer.rule = PREFIX_RULE_EVERY_LINE;
    printer_set_prefix(&printer, strdup("p: "));
    printer_put_string(&printer, "one\n");
    printer_put_string(&printer, "two");
    EXPECT_EQ(text_of(&printer), "p: one\np: two");
    // PREFIX_RULE_NEVER suppresses the prefix even though one is still set.
    printer.rule = PREFIX_RULE_NEVER;
    printer_put_string(&printer, "three");
    EXPECT_EQ(text_of(&printer), "three");
}

TEST(TextPrinter, NewlineInsidePrefixRestartsTheLineCount)
{
    text_printer printer(0);
    printer_set_prefix(&printer, strdup("ab\ncd"));
    printer_put_string(&printer, "x");
    // Counting restarts after the prefix's newline: "cd" plus "x" gives 3.
    EXPECT_EQ(printer.buffer->line_length, 3);
}

TEST(TextPrinter, EscapesControlBytesButNotUtf8)
{
    text_printer printer(0);
    // A length of -1 reads up to the terminator. The control byte 0x01 is escaped, while the valid
    // two-byte sequence C3 A9 passes through unchanged. A lone lead byte C3 becomes lowercase hex.
    // With a length of 3, the escape stops at the newline.
    printer_put_escaped(&printer, "\x41\x01\xC3\xA9", -1);
    EXPECT_EQ(text_of(&printer), "A\\x01\xC3\xA9");
    printer_put_escaped(&printer, "\xC3", -1);
    EXPECT_EQ(text_of(&printer), "\\xc3");
    printer_put_escaped(&printer, "", -1);
    EXPECT_EQ(text_of(&printer), "");
    printer_put_escaped(&printer, "ab\ncd", 3);
    EXPECT_EQ(text_of(&printer), "ab\\x0a");
}

TEST(TextPrinter, FlushWritesToTheStreamAndClears)
{
    captured_stream out;
    text_printer printer(0);
    printer.buffer->stream = out.stream();
    printer_put_string(&printer, "hello");
    // Appends a newline and writes the buffer to the stream, which leaves no last position.
    printer_newline_flush(&printer);
    EXPECT_EQ(out.text(), "hello\n");
    EXPECT_EQ(printer_last_position(&printer), nullptr);
    // With flush_after_output off, printer_flush holds "kept" back, and only printer_flush_always
    // writes it.
    printer.buffer->flush_after_output = false;
    printer_put_string(&printer, "kept");
    printer_flush(&printer);
    EXPECT_EQ(out.text(), "hello\n");
    printer_flush_always(&printer);
    EXPECT_EQ(out.text(), "hello\nkept");
}

TEST(TextPrinter, TakeAndDropPrefix)
{
    text_printer printer(0);
    printer_set_prefix(&printer, strdup("p"));
    // The prefix goes back to the caller and the printer's field is cleared. printer_drop_prefix
    // also clears the field but returns nothing.
    char *prefix = printer_take_prefix(&printer);
    EXPECT_STREQ(prefix, "p");
    EXPECT_EQ(printer.prefix, nullptr);
    std::free(prefix);
    printer_set_prefix(&printer, strdup("q"));
    printer_drop_prefix(&printer);
    EXPECT_EQ(printer.prefix, nullptr);
}

TEST(TextPrinter, CopyTakesMaxLengthAsItsWrapLimit)
{
    text_printer printer(20);
    printer.rule = PREFIX_RULE_EVERY_LINE;
    printer.show_color = true;
    printer.url_format = 2;
    printer_set_prefix(&printer, strdup("0123456789"));
    // The copy takes the original's max_length of 52 as both its wrap_limit and its max_length. It
    // carries over show_color and url_format but no prefix, and the caller deletes it.
    text_printer *copy = printer.duplicate();
    EXPECT_EQ(copy->wrap_limit, 52);
    EXPECT_EQ(copy->max_length, 52);
    EXPECT_EQ(copy->prefix, nullptr);
    EXPECT_TRUE(copy->show_color);
    EXPECT_EQ(copy->url_format, 2);
    delete copy;
}

TEST(TextPrinter, DotLabelsAndHtmlLabels)
{
    captured_stream out;
    text_printer printer(0);
    printer.buffer->stream = out.stream();
    printer_put_string(&printer, "a|b \"c\"\nd");
    // A '|', a space or a quote each gets a backslash, and a newline becomes "\l" followed by a
    // backslash-newline.
    pp_write_text_as_dot_label_to_stream(&printer, true);
    EXPECT_EQ(out.text(), "a\\|b\\ \\\"c\\\"\\l\\\nd");
    printer_put_string(&printer, "<a & \"b\">");
    // The HTML drain escapes <, &, " and >. The stream then shows the two outputs back to back, so
    // the DOT write has already emptied the buffer.
    printer_drain_as_html_label(&printer);
    EXPECT_EQ(out.text(), "a\\|b\\ \\\"c\\\"\\l\\\nd&lt;a &amp; &quot;b&quot;&gt;");
}

TEST(TextPrinterDeathTest, DotLabelEndingInABackslashIsAFatalAssertion)
{
    text_printer printer(0);
    printer_put_string(&printer, "abc\\");
    // A buffer that ends in a backslash makes the DOT writer exit with code 4, with a message
    // naming the function.
    EXPECT_EXIT(pp_write_text_as_dot_label_to_stream(&printer, false), testing::ExitedWithCode(4),
                "in pp_write_text_as_dot_label_to_stream");
}

// One decode case: the bytes, how many of them the decoder may read, the expected length (0 for
// invalid input) and the expected code point (0xFFFFFFFF for invalid input).
struct utf8_case {
    const char *bytes;
    size_t count;
    int length;
    uint32_t code_point;
};

TEST(DecodeUtf8, ValidAndInvalidSequences)
{
    const utf8_case cases[] = {
        {"A", 1, 1, 0x41},
        {"\xC3\xA9", 2, 2, 0xE9},
        {"\xE2\x82\xAC", 3, 3, 0x20AC},
        {"\xF0\x9F\x98\x80", 4, 4, 0x1F600},
        {"\xC3\xA9", 1, 0, 0xFFFFFFFF},      // longer than the count
        {"\xC0\x80", 2, 0, 0xFFFFFFFF},      // overlong
        {"\xE0\x80\xAF", 3, 0, 0xFFFFFFFF},  // overlong
        {"\xED\xA0\x80", 3, 0, 0xFFFFFFFF},  // surrogate
        {"\x80", 1, 0, 0xFFFFFFFF},          // continuation byte
        {"\xC3\x41", 2, 0, 0xFFFFFFFF},      // bad continuation
        {"\xFE\x80", 2, 0, 0xFFFFFFFF},      // seven leading ones
    };
    for (const utf8_case &c : cases) {
        // Starting at 0 shows that the decoder itself stores 0xFFFFFFFF on failure.
        uint32_t code_point = 0;
        EXPECT_EQ(decode_utf8_char(reinterpret_cast<const unsigned char *>(c.bytes), c.count,
                                   &code_point),
                  c.length)
            << c.bytes;
        EXPECT_EQ(code_point, c.code_point);
    }
}

TEST(TextPrinter, PolyValuesAndSeparators)
{
    text_printer printer(0);
    printer_put_poly_value(&printer, static_cast<uint16_t>(65535));
    printer_put_separator(&printer, ',');
    printer_put_poly_value(&printer, static_cast<int64_t>(-5));
    // One pending space makes the first printer_maybe_space emit a space and the second emit none.
    // The separator ',' comes out as ", ", and printer_newline_indent(2) gives "\n" plus two
    // spaces.
    printer.pending_space = 1;
    printer_maybe_space(&printer);
    printer_maybe_space(&printer);
    printer_put_poly_value(&printer, static_cast<uint64_t>(7));
    printer_newline_indent(&printer, 2);
    printer_put_string(&printer, "x");
    EXPECT_EQ(text_of(&printer), "65535, -5 7\n  x");
}

TEST(TextPrinter, UnsignedPolyValuesAboveTheSignedRangeStayPositive)
{
    text_printer printer(0);
    // 2^63 prints as 9223372036854775808 and UINT64_MAX as 18446744073709551615, with no sign in
    // either.
    printer_put_poly_value(&printer, uint64_t{1} << 63);
    printer_put_char(&printer, ' ');
    printer_put_poly_value(&printer, UINT64_MAX);
    EXPECT_EQ(text_of(&printer), "9223372036854775808 18446744073709551615");
}

}  // namespace
}  // namespace orv
