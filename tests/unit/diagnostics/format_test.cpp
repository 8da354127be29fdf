/*
 * Exercises the printer's format engine: each directive's output, quoting and colour, the escaping
 * of control bytes that come from arguments, explicit argument numbers, hyperlinks, '%m', prefixes
 * and wrapping, and the hook for unknown conversions. It also covers the message translation
 * helpers and the assertions that end the process on a malformed format. Most tests format into
 * the fixture's text_printer and read the result back with take(), which clears the text so each
 * expectation sees only its own output. Death tests build their printer inside the child so the
 * assertion fires there.
 */
#include "diagnostics/format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <libintl.h>

#include "diagnostics/test_support.h"

namespace orv {
namespace {

class FormatTest : public testing::Test {
protected:
    text_printer printer{0};

    std::string take()
    {
        std::string text = printer_text(&printer);
        printer_clear_text(&printer);
        return text;
    }
};

// Formats the arguments into the fixture's printer and compares the text; on failure the
// stringified arguments name the case.
#define EXPECT_FORMAT(expected, ...)                                                               \
    do {                                                                                           \
        printer_printf(&printer, __VA_ARGS__);                                                     \
        EXPECT_EQ(take(), expected) << #__VA_ARGS__;                                               \
    } while (0)

TEST_F(FormatTest, IntegerDirectives)
{
    EXPECT_FORMAT("-5", "%d", -5);
    EXPECT_FORMAT("-6", "%i", -6);
    EXPECT_FORMAT("4294967295", "%u", 4294967295u);
    EXPECT_FORMAT("10", "%o", 8u);
    EXPECT_FORMAT("ff", "%x", 255u);
    EXPECT_FORMAT("-1234567890123", "%ld", -1234567890123L);
    EXPECT_FORMAT("-1234567890123", "%lld", -1234567890123LL);
    EXPECT_FORMAT("18446744073709551615", "%lu", 18446744073709551615UL);
    EXPECT_FORMAT("18446744073709551615", "%llu", 18446744073709551615ULL);
    // '%w' takes a 64-bit value, and with 'x' it adds a '0x' prefix that '%llx' does not.
    EXPECT_FORMAT("-9000000000", "%wd", -9000000000LL);
    EXPECT_FORMAT("9000000000", "%wu", 9000000000ULL);
    EXPECT_FORMAT("0xff", "%wx", 255ULL);
    EXPECT_FORMAT("ff", "%llx", 255ULL);
    EXPECT_FORMAT("17", "%lo", 15UL);
    EXPECT_FORMAT("a 1 b 2 c", "a %d b %u c", 1, 2u);
}

TEST_F(FormatTest, TextDirectives)
{
    EXPECT_FORMAT("name", "%s", "name");
    EXPECT_FORMAT("abc", "%.3s", "abcdef");
    EXPECT_FORMAT("abc", "%.*s", 3, "abcdef");
    // A negative '*' precision counts as no precision, so the whole string is printed.
    EXPECT_FORMAT("abcdef", "%.*s", -1, "abcdef");
    EXPECT_FORMAT("ab", "%.5s", "ab");
    EXPECT_FORMAT("A", "%c", 'A');
    EXPECT_FORMAT("1.500000", "%f", 1.5);
    EXPECT_FORMAT("(nil)", "%p", static_cast<void *>(nullptr));
    int values[] = {1, 2, 3};
    // '%Z' takes an int array and its count and joins the values with ', '; a count of 0 prints
    // nothing.
    EXPECT_FORMAT("1, 2, 3", "%Z", values, 3u);
    EXPECT_FORMAT("", "%Z", values, 0u);
    int event = 0;
    // '%@' prints the stored event number one-based in parentheses, so 0 prints as (1).
    EXPECT_FORMAT("(1)", "%@", &event);
}

// Without a catalogue both quotes are "'"; with colours the quoted part is
// in the "quote" colour.
TEST_F(FormatTest, QuotingForms)
{
    EXPECT_FORMAT("'x'", "%<x%>");
    // "%'" alone writes just the closing quote, and '%%' a literal percent sign.
    EXPECT_FORMAT("it'", "it%'");
    EXPECT_FORMAT("100%", "100%%");
    EXPECT_FORMAT("'name'", "%qs", "name");
    // Quoted arguments write a control byte as '\x' and two hex digits.
    EXPECT_FORMAT("'a\\x01b'", "%qs", "a\001b");
    EXPECT_FORMAT("'A'", "%qc", 'A');
    EXPECT_FORMAT("'\\x01'", "%qc", 1);
    EXPECT_FORMAT("'5'", "%qd", 5);
    // The 'q' flag combines with length modifiers and with a '*' precision.
    EXPECT_FORMAT("'0xff'", "%qwx", 255ULL);
    EXPECT_FORMAT("'abc'", "%q.*s", 3, "abcdef");
    EXPECT_FORMAT("plain", "plain%R");

    printer.show_color = true;
    EXPECT_FORMAT("'\33[01m\33[Kx\33[m\33[K'", "%<x%>");
    EXPECT_FORMAT("'\33[01m\33[Kname\33[m\33[K'", "%qs", "name");
    // '%r' takes a colour name as its argument and '%R' closes it; for quoted text the colour
    // opens inside the quote marks, which stay uncoloured.
    EXPECT_FORMAT("\33[01;31m\33[Kred\33[m\33[K", "%rred%R", "error");
    int event = 4;
    // '%@' is coloured as well, and the stored 4 prints as (5).
    EXPECT_FORMAT("\33[01;36m\33[K(5)\33[m\33[K", "%@", &event);
}

// The control bytes of an argument (a source's text, a file name) reach the
// output escaped as the source lines show them; tab and UTF-8 stay, and so
// do the format's own newlines and the colours the printer writes.
TEST_F(FormatTest, ArgumentsWriteTheirControlBytesEscaped)
{
    EXPECT_FORMAT("A\\x1b]0;t\\x07B\\x1b[2JC\\x7f", "%s", "A\033]0;t\007B\033[2JC\177");
    // Newline and carriage return from an argument are escaped too, unlike a newline written in
    // the format itself.
    EXPECT_FORMAT("a\\x0ab\\x0dc", "%s", "a\nb\rc");
    EXPECT_FORMAT("tab\there \xc3\xa9", "%s", "tab\there \xc3\xa9");
    // The precision counts bytes before escaping: the first 3 bytes, 'ab' and ESC, come out as
    // 'ab\x1b'.
    EXPECT_FORMAT("ab\\x1b", "%.*s", 3, "ab\033cd");
    EXPECT_FORMAT("\\x1b", "%c", 033);
    EXPECT_FORMAT("line\nnext x\\x1b", "line\nnext %s", "x\033");
    printer.show_color = true;
    // Escaping also applies inside the coloured quotes.
    EXPECT_FORMAT("'\33[01m\33[Ka\\x1bb\33[m\33[K'", "%qs", "a\033b");
}

// FORMAT formatted, its pieces joined as the JSON form takes them into
// JOINED, and copied as a note's message is.
formatted_text *format_and_copy(text_printer *printer, std::string *joined, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The third field is the error number '%m' prints, 0 here since this format has no '%m'.
    message_request message = {format, &arguments, 0, nullptr, nullptr};
    pp_format(printer, &message);
    // The joined string is freed with std::free below, and the copy is taken before the printer's
    // formatted text is discarded, so only the copy outlives this call.
    char *parts = join_formatted_parts(pp_formatted_text(printer).parts);
    *joined = parts;
    std::free(parts);
    formatted_text *copy = copy_formatted_text(pp_formatted_text(printer));
    pp_discard_formatted_text(printer);
    va_end(arguments);
    return copy;
}

// The escaping belongs to the output: the formatted text keeps the bytes (the
// JSON form writes them in its own way), and a copy keeps where its
// arguments are.
TEST_F(FormatTest, FormattedTextKeepsTheControlBytes)
{
    std::string joined;
    formatted_text *copy = format_and_copy(&printer, &joined, "in\n%s", "x\033y");
    // The joined form still holds the raw newline and ESC bytes.
    EXPECT_EQ(joined, "in\nx\033y");
    printer_put_formatted(&printer, *copy);
    std::free(copy);
    // Printing the copy escapes only the argument's ESC and not the format's newline, so the copy
    // still knows which bytes came from an argument.
    EXPECT_EQ(take(), "in\nx\\x1by");
}

TEST_F(FormatTest, ExplicitArgumentNumbers)
{
    EXPECT_FORMAT("second first", "%2$s %1$s", "first", "second");
    // Argument 2 supplies the '*' precision of argument 3, and every argument is referred to by
    // number.
    EXPECT_FORMAT("7 abc", "%1$d %3$.*2$s", 7, 3, "abcdef");
}

TEST_F(FormatTest, HyperlinksFollowTheUrlFormat)
{
    // With url_format 0 only the link text is printed, though the URL argument is still consumed.
    EXPECT_FORMAT("text", "%{text%}", "https://example.org/");
    printer.url_format = 1;
    EXPECT_FORMAT("\33]8;;https://example.org/\33\\text\33]8;;\33\\", "%{text%}",
                  "https://example.org/");
    printer.url_format = 2;
    // With url_format 2 each link sequence ends in BEL rather than the ESC backslash used with 1.
    EXPECT_FORMAT("\33]8;;u\atext\33]8;;\a", "%{text%}", "u");
    // printer_end_url writes the closing sequence by itself; with url_format 0 neither beginning
    // nor ending a link writes anything.
    printer_end_url(&printer);
    EXPECT_EQ(take(), "\33]8;;\a");
    printer.url_format = 0;
    pp_begin_url(&printer, "u");
    printer_end_url(&printer);
    EXPECT_EQ(take(), "");
}

// "%m" prints the error number saved in the request, not the current one.
TEST_F(FormatTest, ErrorTextOfTheSavedErrorNumber)
{
    errno = ENOENT;
    // Through printer_printf, the errno current at the call is the one printed.
    EXPECT_FORMAT("open: No such file or directory (ENOENT)", "open: %m");

    va_list *no_args = nullptr;
    // The hand-built request carries EPERM, so the ENOENT set afterwards is ignored; no va_list is
    // needed because '%m' takes no argument.
    message_request message = {"%m", no_args, EPERM, nullptr, nullptr};
    errno = ENOENT;
    pp_format(&printer, &message);
    // pp_format only prepares the text; pp_output_formatted_text is what puts it into the
    // printer's text.
    pp_output_formatted_text(&printer);
    EXPECT_EQ(take(), "Operation not permitted (EPERM)");
}

TEST_F(FormatTest, OutputGoesThroughThePrefixAndWrapping)
{
    printer_set_prefix(&printer, strdup("orv++: "));
    printer_printf(&printer, "%s and %s", "one", "two");
    EXPECT_EQ(take(), "orv++: one and two");
    printer_set_line_limit(&printer, 10);
    printer_set_prefix(&printer, nullptr);
    printer_printf(&printer, "%s %s %s", "aaaa", "bbbb", "cccc");
    // With a 10-column limit the line breaks after 'aaaa bbbb ', exactly 10 characters, keeping
    // the trailing space on the first line.
    EXPECT_EQ(take(), "aaaa bbbb \ncccc");
}

TEST_F(FormatTest, PlainFormatNeitherPrefixesNorWraps)
{
    printer_set_prefix(&printer, strdup("p: "));
    printer_set_line_limit(&printer, 5);
    // printer_put_verbatim applies neither the prefix nor the wrapping, and leaves the printer's
    // rule and limit as they were for later output.
    printer_put_verbatim(&printer, "%s %s", "aaaaaaa", "bbbbbbb");
    EXPECT_EQ(take(), "aaaaaaa bbbbbbb");
    EXPECT_EQ(printer.rule, PREFIX_RULE_ONCE);
    EXPECT_EQ(printer.wrap_limit, 5);
}

// Handles only '%T': it reads an int, appends '+' when the plus flag was given and clears *quote;
// returning false for any other conversion leaves it unhandled by the decoder.
bool decode_type(text_printer *printer, message_request *message, const char *conversion, int, bool,
                 bool plus, bool, bool *quote, const char **)
{
    if (*conversion != 'T')
        return false;
    char text[32];
    // Reading from the shared va_list keeps later directives such as '%d' on the following
    // argument.
    std::snprintf(text, sizeof text, "type#%d%s", va_arg(*message->args, int), plus ? "+" : "");
    printer_put_string(printer, text);
    *quote = false;
    return true;
}

TEST_F(FormatTest, UnknownConversionsGoToTheDecoder)
{
    printer.format_decoder = decode_type;
    // The opening quote is written before the decoder runs; clearing the
    // flag drops only the closing one.
    EXPECT_FORMAT("<'type#4+> 9", "<%+qT> %d", 4, 9);
}

TEST(MessageTranslation, WithoutCatalogueQuotesStayApostrophes)
{
    init_message_translation();
    EXPECT_STREQ(formatter_locale.opening_quote, "'");
    EXPECT_STREQ(formatter_locale.closing_quote, "'");
}

TEST(MessageTranslation, CatalogueDirectoryFollowsTheInstallationVariable)
{
    // scoped_env sets MOXDIR for this test only; bindtextdomain with a null directory returns the
    // bound one without changing it.
    test::scoped_env moxdir("MOXDIR", "/opt/orv-catalogue-test");
    init_message_translation();
    EXPECT_STREQ(bindtextdomain("orv", nullptr), "/opt/orv-catalogue-test/share/locale");
}

TEST(MessageTranslation, LocaleSafeIdentifier)
{
    const char *plain = "plain_name";
    // An identifier with nothing to escape comes back as the same pointer, with nothing to free.
    EXPECT_EQ(locale_safe_identifier(plain), plain);
    const char *control = locale_safe_identifier("a\001\xC3\xA9");
    // With a control byte present, the control byte and both UTF-8 bytes become octal escapes, and
    // the new string is freed through id_free.
    EXPECT_STREQ(control, "a\\001\\303\\251");
    formatter_locale.id_free(const_cast<char *>(control));
    const char *wide = locale_safe_identifier("x\xC3\xA9y");
    // Without a control byte, the UTF-8 sequence becomes a \U escape of its code point.
    EXPECT_STREQ(wide, "x\\U000000e9y");
    formatter_locale.id_free(const_cast<char *>(wide));
    formatter_locale.utf8 = true;
    const char *utf8 = "x\xC3\xA9y";
    EXPECT_EQ(locale_safe_identifier(utf8), utf8);
    // The flag is global, so it is restored for later tests.
    formatter_locale.utf8 = false;
}

TEST(MessageTranslation, WidthsAreByteCounts)
{
    // Width counts bytes, not characters: two 2-byte characters and 't' give 5.
    EXPECT_EQ(message_display_width("\xC3\xA9t\xC3\xA9"), 5u);
    char *spaces = spaces_as_wide_as("abc");
    EXPECT_STREQ(spaces, "   ");
    std::free(spaces);
}

void format_in_child(const char *format, int url_format = 0)
{
    text_printer printer(0);
    printer.url_format = url_format;
    // The three ints feed whatever directives the format holds, and a malformed format asserts
    // before anything is written.
    printer_printf(&printer, format, 1, 2, 3);
}

TEST(FormatDeathTest, MalformedFormatsAreFatalAssertions)
{
    // Each format is malformed in its own way (a dangling '%', mixed, reused or out-of-range
    // argument numbers, flags a directive cannot take, '%T' with no decoder, a bare '%q'), and
    // each makes the child exit with code 4 naming the asserting function.
    const char *formats[] = {
        "trailing %", "%1$d %d", "%d %2$d", "%31$d", "%1$d %1$d", "%1d",    "%0$d",
        "%.3d",       "%qqs",    "%wld",    "%lllx", "%T",        "%.*2$s", "%q",
    };
    for (const char *format : formats)
        EXPECT_EXIT(format_in_child(format), testing::ExitedWithCode(4), "in pp_format") << format;
    // An unpaired '%{' or '%}' asserts in the link functions rather than in pp_format.
    EXPECT_EXIT(format_in_child("%{", 3), testing::ExitedWithCode(4), "in pp_begin_url");
    EXPECT_EXIT(format_in_child("%}", 3), testing::ExitedWithCode(4), "in get_end_url_string");
}

TEST(FormatDeathTest, TooManyChunksIsAFatalAssertion)
{
    std::string format;
    // Thirty directives are more chunks than one format may hold.
    for (int i = 0; i < 30; i++)
        format += "%d";
    EXPECT_EXIT(format_in_child(format.c_str()), testing::ExitedWithCode(4), "in pp_format");
}

TEST(FormatDeathTest, UnsetEventNumberIsAFatalAssertion)
{
    // An event number of -1 asserts in one_based instead of being printed.
    int unset = -1;
    text_printer printer(0);
    EXPECT_EXIT(printer_printf(&printer, "%@", &unset), testing::ExitedWithCode(4), "in one_based");
}

}  // namespace
}  // namespace orv
