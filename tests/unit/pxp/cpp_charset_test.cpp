/*
 * Tests the character-set layer. It covers UTF-8 coding of single characters and choosing a
 * converter for a pair of sets: a plain copy, a built-in between UTF-8 and UTF-16 or UTF-32, or
 * iconv. It then covers conversion into a growing conversion_buffer, the reader's converters
 * chosen per token kind from its settings, mapping host characters to the execution set, and
 * converting a whole file to UTF-8. A converter is a value with a function, a descriptor and a
 * width; for the built-ins the descriptor is 1 for big endian and 0 for little, for iconv it holds
 * the handle, and a copy made for an unsupported pair has -1.
 */
#include "pxp/cpp_charset.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <string>

#include "reader_fixture.h"

using namespace orv;

namespace {

// Only the bytes written so far, up to length, not the whole allocation.
std::string bytes(const conversion_buffer &b)
{
    return std::string(reinterpret_cast<const char *>(b.text), b.length);
}

struct converted {
    bool ok;
    int error;
    std::string text;
};

// Starts from a buffer of initial bytes, so small sizes force the converter to grow it; errno is
// cleared first so error holds only what a failing conversion set.
converted run(const charset_converter &c, const std::string &input, size_t initial = 4)
{
    // Fields in order: the text, the bytes allocated, and the bytes used, which starts at 0.
    conversion_buffer out = {static_cast<unsigned char *>(malloc(initial)), initial, 0};
    errno = 0;
    bool ok = c.convert(c.descriptor, reinterpret_cast<const unsigned char *>(input.data()),
                        input.size(), &out);
    // On failure the text still holds what was converted before the bad input.
    converted result = {ok, ok ? 0 : errno, bytes(out)};
    free(out.text);
    return result;
}

struct Charset : reader_fixture {
    // Only iconv converters are kept, for the destructor to close; copies and built-ins hold no
    // handle.
    charset_converter open(const char *to, const char *from)
    {
        charset_converter c = cpp_open_converter(reader, to, from);
        if (c.convert == convert_via_iconv)
            opened.push_back(c);
        return c;
    }
    std::vector<charset_converter> opened;
    ~Charset() override
    {
        // The descriptor field stores the iconv_t handle as an integer, so it is cast back before
        // closing.
        for (charset_converter &c : opened)
            iconv_close(reinterpret_cast<iconv_t>(c.descriptor));
    }
};

}  // namespace

TEST(Utf8Coding, DecodesAndRejects)
{
    struct {
        std::string input;
        int error;
        uint32_t value;
    } cases[] = {
        {"A", 0, 0x41},
        {"\xC3\xA9", 0, 0xE9},
        {"\xF0\x9F\x98\x80", 0, 0x1F600},
        {"\xF8\x88\x80\x80\x80", 0, 0x200000},  // 5 bytes, above 0x1FFFFF
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0, 0x7FFFFFFF},
        {"\xC0\x80", EILSEQ, 0},              // overlong NUL
        {"\xF8\x80\x80\x80\x81", EILSEQ, 0},  // 5 bytes for a 4-byte value
        {"\xED\xA0\x80", EILSEQ, 0},          // a surrogate
        {"\x80", EILSEQ, 0},                  // a lone continuation byte
        {"\xFE", EILSEQ, 0},
        {"\xC3(", EILSEQ, 0},
        {"\xE2\x82", EINVAL, 0},
    };
    for (const auto &c : cases) {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(c.input.data());
        size_t left = c.input.size();
        uint32_t value = 0;
        // Decoding accepts the 5- and 6-byte forms up to 0x7FFFFFFF but gives EILSEQ for overlong
        // forms, surrogates, a stray continuation byte, 0xFE or a broken sequence, and EINVAL for
        // a sequence cut short.
        EXPECT_EQ(utf8_decode_char(&p, &left, &value), c.error) << c.input;
        // Each decoded value is encoded again and must give back the same bytes, so the encoder
        // always uses the shortest form.
        if (c.error == 0) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(left, 0u);
            unsigned char out[6];
            unsigned char *q = out;
            size_t room = sizeof out;
            ASSERT_EQ(utf8_encode_char(value, &q, &room), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), size_t(q - out)), c.input);
        } else {
            // On failure the input pointer and the count stay where they were.
            EXPECT_EQ(left, c.input.size());
        }
    }
    unsigned char out[2];
    unsigned char *q = out;
    size_t room = 2;
    // 0x800 needs three bytes but room is two, so E2BIG is returned and nothing is written.
    EXPECT_EQ(utf8_encode_char(0x800, &q, &room), E2BIG);
    EXPECT_EQ(q, out);
    room = 6;
    // 0x80000000 has no encoding even with six bytes of room, so it also gives E2BIG.
    EXPECT_EQ(utf8_encode_char(0x80000000u, &q, &room), E2BIG);
}

TEST_F(Charset, OpeningChoosesCopyTableOrIconv)
{
    // Set names match without regard to case, so the same set on both sides becomes a plain copy.
    EXPECT_EQ(open("UTF-8", "utf-8").convert, convert_by_copy);
    charset_converter c = open("utf-16le", "utf-8");
    EXPECT_EQ(c.convert, utf8_text_to_utf16);
    // UTF-16LE from UTF-8 uses the built-in with descriptor 0 for little endian, and a converter
    // opened directly has width -1.
    EXPECT_EQ(c.descriptor, 0);
    EXPECT_EQ(c.width, -1);
    EXPECT_EQ(open("UTF-32BE", "UTF-8").descriptor, 1);
    EXPECT_EQ(open("UTF-8", "UTF-16BE").convert, utf16_text_to_utf8);
    EXPECT_EQ(open("ISO-8859-1", "UTF-8").convert, convert_via_iconv);
    EXPECT_EQ(reported(), "");
}

TEST_F(Charset, UnsupportedPairReportsOnceAndCopies)
{
    // An unknown set is reported once and falls back to copying with descriptor -1, so all bytes,
    // even 0xFF, pass through unchanged.
    charset_converter c = open("NO-SUCH-SET", "UTF-8");
    EXPECT_EQ(c.convert, convert_by_copy);
    EXPECT_EQ(c.descriptor, -1);
    EXPECT_EQ(reported(), "3: conversion from UTF-8 to NO-SUCH-SET not supported by iconv\n");
    converted r = run(c, "x\xFFy");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "x\xFFy");
}

TEST_F(Charset, BuiltInConverters)
{
    struct {
        const char *to, *from;
        std::string input;
        int error;
        std::string output;
    } cases[] = {
        {"UTF-16LE", "UTF-8", "\xF0\x9F\x98\x80", 0, std::string("\x3D\xD8\x00\xDE", 4)},
        {"UTF-16BE", "UTF-8", "a\xC3\xA9", 0, std::string("\0a\0\xE9", 4)},
        {"UTF-32LE", "UTF-8", "\xF0\x9F\x98\x80", 0, std::string("\x00\xF6\x01\x00", 4)},
        {"UTF-32BE", "UTF-8", "\xF8\x88\x80\x80\x80", 0, std::string("\x00\x20\x00\x00", 4)},
        {"UTF-16LE", "UTF-8", "ab\xF8\x88\x80\x80\x80", EILSEQ, std::string("a\0b\0", 4)},
        {"UTF-16LE", "UTF-8", "\xC0\x80", EILSEQ, ""},
        {"UTF-8", "UTF-16LE", std::string("\x3D\xD8\x00\xDE", 4), 0, "\xF0\x9F\x98\x80"},
        {"UTF-8", "UTF-16BE", std::string("\xDC\x00", 2), EILSEQ, ""},
        {"UTF-8", "UTF-16BE", std::string("\xD8\x00\x00\x41", 4), EILSEQ, ""},
        {"UTF-8", "UTF-16BE", std::string("\xD8\x00", 2), EINVAL, ""},
        {"UTF-8", "UTF-16LE", std::string("a\0b", 3), EINVAL, "a"},
        {"UTF-8", "UTF-32BE", std::string("\0\0\0a\0\0\xD8\0", 8), EILSEQ, "a"},
        {"UTF-8", "UTF-32LE", std::string("\xFF\xFF\xFF\x7F", 4), EILSEQ, ""},
        {"UTF-8", "UTF-32LE", std::string("\xE9\0\0", 3), EINVAL, ""},
    };
    // Cases: 0x200000 fits UTF-32 but not UTF-16, whose surrogate pairs reach only 0x10FFFF. A
    // lone low surrogate, a high one with no low one after it, or a UTF-32 surrogate or too-large
    // value gives EILSEQ. A trailing partial unit gives EINVAL. Output is kept up to the fault.
    for (const auto &c : cases) {
        // A one-byte start buffer makes every built-in grow its output.
        converted r = run(open(c.to, c.from), c.input, 1);
        EXPECT_EQ(r.ok, c.error == 0) << c.from << " to " << c.to << ": " << c.input;
        EXPECT_EQ(r.error, c.error) << c.from << " to " << c.to << ": " << c.input;
        EXPECT_EQ(r.text, c.output) << c.from << " to " << c.to << ": " << c.input;
    }
}

TEST_F(Charset, IconvRoundTripAndInvalidInput)
{
    // The 600 x's go far past the 4-byte start, so the iconv path must grow the buffer several
    // times.
    std::string text = "caf\xC3\xA9 " + std::string(600, 'x');
    converted latin = run(open("ISO-8859-1", "UTF-8"), text);
    ASSERT_TRUE(latin.ok);
    EXPECT_EQ(latin.text, "caf\xE9 " + std::string(600, 'x'));
    converted back = run(open("UTF-8", "ISO-8859-1"), latin.text);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.text, text);

    // 0xFF is not valid UTF-8, so iconv stops with EILSEQ after "ab" and keeps those two bytes.
    converted bad = run(open("ISO-8859-1", "UTF-8"), "ab\xFFz");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.error, EILSEQ);
    EXPECT_EQ(bad.text, "ab");
    // A stateful target ends with its shift sequence.
    converted shifted = run(open("ISO-2022-JP", "UTF-8"), "\xE3\x81\x82");
    ASSERT_TRUE(shifted.ok);
    EXPECT_EQ(shifted.text, "\x1B$B$\"\x1B(B");
}

TEST_F(Charset, CopyGrowsByAQuarter)
{
    conversion_buffer out = {static_cast<unsigned char *>(malloc(2)), 2, 0};
    const unsigned char input[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // Eight bytes into a 2-byte buffer: it grows to the needed 8 plus a quarter of that, 2, giving
    // 10.
    EXPECT_TRUE(convert_by_copy(-1, input, 8, &out));
    EXPECT_EQ(out.allocated, 10u);
    EXPECT_EQ(bytes(out), "abcdefgh");
    free(out.text);
}

TEST_F(Charset, ReaderConvertersFollowTheSettings)
{
    struct {
        uint32_t wchar_precision;
        bool big_endian;
        const char *wide;
        convert_fn wide_convert;
        intptr_t descriptor;
    } cases[] = {
        {32, true, nullptr, utf8_text_to_utf32, 1},     {32, false, nullptr, utf8_text_to_utf32, 0},
        {16, true, nullptr, utf8_text_to_utf16, 1},     {8, false, nullptr, convert_by_copy, -1},
        {32, false, "utf-16le", utf8_text_to_utf16, 0},
    };
    for (const auto &c : cases) {
        // For each case the wide converter follows wchar_precision: 32 and 16 use the built-ins
        // with the byte-order descriptor, 8 copies, and a wide_charset of utf-16le overrides the
        // 32-bit default.
        reader->settings.wchar_precision = c.wchar_precision;
        reader->settings.big_endian = c.big_endian;
        reader->settings.wide_charset = c.wide;
        cpp_setup_charsets(reader);
        charset_converter wide = cpp_converter_for_kind(reader, TOKEN_WSTRING);
        EXPECT_EQ(wide.convert, c.wide_convert) << c.wchar_precision;
        EXPECT_EQ(wide.descriptor, c.descriptor) << c.wchar_precision;
        EXPECT_EQ(wide.width, int(c.wchar_precision));
        // char16 and 32-bit string kinds keep widths 16 and 32 whatever wchar_precision is, the
        // UTF-8 char kind copies, and TOKEN_NUMBER reports width 8.
        charset_converter c16 = cpp_converter_for_kind(reader, TOKEN_CHAR16);
        EXPECT_EQ(c16.convert, utf8_text_to_utf16);
        EXPECT_EQ(c16.descriptor, c.big_endian ? 1 : 0);
        EXPECT_EQ(c16.width, 16);
        EXPECT_EQ(cpp_converter_for_kind(reader, TOKEN_STRING32).width, 32);
        EXPECT_EQ(cpp_converter_for_kind(reader, TOKEN_UTF8CHAR).convert, convert_by_copy);
        EXPECT_EQ(cpp_converter_for_kind(reader, TOKEN_NUMBER).width, 8);
    }
    // A null narrow set means UTF-8.
    reader->settings.narrow_charset = nullptr;
    cpp_setup_charsets(reader);
    EXPECT_EQ(cpp_converter_for_kind(reader, TOKEN_STRING).convert, convert_by_copy);
}

TEST_F(Charset, HostCharacterToTarget)
{
    cpp_setup_charsets(reader);
    EXPECT_EQ(cpp_host_char_to_target(reader, 'A'), unsigned('A'));
    // 0x7F is outside the basic source character set, so 0 is returned with an error.
    EXPECT_EQ(cpp_host_char_to_target(reader, 0x7F), 0u);
    EXPECT_EQ(reported(), "4: character 0x7f is not in the basic source character set\n\n");
    reader->settings.narrow_charset = "IBM1047";  // EBCDIC
    // Each change of narrow_charset is followed by a release and a new setup, since setup reads
    // the settings.
    cpp_release_charsets(reader);
    cpp_setup_charsets(reader);
    EXPECT_EQ(cpp_host_char_to_target(reader, 'A'), 0xC1u);
    reader->settings.narrow_charset = "UTF-16LE";
    cpp_release_charsets(reader);
    cpp_setup_charsets(reader);
    // In UTF-16LE 'A' takes more than one byte, so 0 is returned with an error.
    EXPECT_EQ(cpp_host_char_to_target(reader, 'A'), 0u);
    EXPECT_EQ(reported(), "4: character 0x41 is not unibyte in execution character set\n");
}

namespace {

struct file_result {
    std::string text;  // from the returned pointer, terminator and padding included
    // Length of the converted text, not counting the added line end or padding.
    size_t length;
    // True when the returned text starts after the allocation's start, that is, when a byte order
    // mark was skipped.
    bool skipped_mark;
};

}  // namespace

TEST_F(Charset, WholeFileConversion)
{
    // The input buffer is one byte larger than the content and that size is passed alongside the
    // content length; start receives the allocation to free, which can differ from the returned
    // text.
    auto convert = [&](const char *charset, const std::string &content) {
        unsigned char *input = static_cast<unsigned char *>(malloc(content.size() + 1));
        memcpy(input, content.data(), content.size());
        unsigned char *start;
        size_t length;
        const unsigned char *text = cpp_convert_file_to_utf8(
            reader, charset, input, content.size() + 1, content.size(), &start, &length);
        // Sixteen bytes past the length are read, so the line end and the zero padding after it
        // can be checked.
        file_result r = {std::string(reinterpret_cast<const char *>(text), length + 16), length,
                         text != start};
        free(start);
        return r;
    };
    file_result empty = convert("UTF-8", "");
    // After the text comes one more line-end byte, a copy of a final \r or \n or else \n, followed
    // by zeros; an empty file becomes a lone newline.
    EXPECT_EQ(empty.text, std::string("\n") + std::string(15, '\0'));
    EXPECT_EQ(convert("UTF-8", "a\r").text, std::string("a\r\r") + std::string(15, '\0'));
    EXPECT_EQ(convert("UTF-8", "a\n").text.substr(0, 4), std::string("a\n\n\0", 4));
    // The byte order mark is skipped by returning a pointer past it, so length counts only the 6
    // text bytes.
    file_result marked = convert("UTF-8", "\xEF\xBB\xBFint x;");
    EXPECT_TRUE(marked.skipped_mark);
    EXPECT_EQ(marked.length, 6u);
    EXPECT_EQ(marked.text.substr(0, 7), "int x;\n");
    file_result latin = convert("latin1", "caf\xE9");
    EXPECT_EQ(latin.text.substr(0, 6), "caf\xC3\xA9\n");
    EXPECT_EQ(reported(), "");

    reader->settings.input_charset = "ISO-2022-JP";
    // On a failed conversion the error is reported and the text keeps what was converted, "ab",
    // plus the newline.
    file_result bad = convert("ISO-2022-JP", "ab\x1B$B\xFF\xFF");
    EXPECT_EQ(reported(), "3: failure to convert ISO-2022-JP to UTF-8\n");
    EXPECT_EQ(bad.text.substr(0, 3), "ab\n");
}
