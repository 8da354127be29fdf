/*
 * Tests decoding of string literals into target bytes, escape handling and its diagnostics,
 * conversion to other execution character sets, evaluation of narrow and wide character constants,
 * and the mapping of each decoded byte back to a source range. The Literal fixture sets up the
 * charset converters when it is constructed; narrow_set rebuilds them for a new narrow set, and
 * tests that change byte order or wchar settings call cpp_setup_charsets again afterwards. decode
 * and evaluate wrap the library calls so each check compares one string or one value.
 */
#include "pxp/cpp_literal.h"

#include <cstring>
#include <string>
#include <vector>

#include "reader_fixture.h"
#include "token_builders.h"

using namespace orv;

namespace {

struct Literal : reader_fixture {
    Literal() { cpp_setup_charsets(reader); }

    // The converters are released, renamed and set up again, in that order.
    void narrow_set(const char *name)
    {
        cpp_release_charsets(reader);
        reader->settings.narrow_charset = name;
        cpp_setup_charsets(reader);
    }

    // The interpreted bytes, or "FAILED".
    std::string decode(std::vector<std::string> spellings, token_kind kind = TOKEN_STRING)
    {
        // All spellings are decoded as one concatenated literal; the result includes its
        // terminator and is released with free after copying, and "FAILED" cannot collide with a
        // success, which always ends in a NUL.
        std::vector<cpp_string> from;
        for (const std::string &s : spellings)
            from.push_back({reinterpret_cast<const unsigned char *>(s.data()), s.size()});
        cpp_string out;
        if (!cpp_decode_string(reader, from.data(), from.size(), &out, kind))
            return "FAILED";
        std::string result(reinterpret_cast<const char *>(out.text), out.length);
        free(const_cast<unsigned char *>(out.text));
        return result;
    }

    struct char_value {
        cpp_char_value value;
        unsigned chars;
        bool is_unsigned;
    };
    // Builds a literal token of KIND and returns the value, the number of characters read and
    // whether the value is unsigned.
    char_value evaluate(const std::string &spelling, token_kind kind)
    {
        lexed_token token = make_literal(kind, spelling.c_str());
        char_value r;
        r.value = cpp_evaluate_char_literal(reader, &token, &r.chars, &r.is_unsigned);
        return r;
    }
};

// Adds the single NUL that terminates a narrow decoded string.
std::string z(const std::string &s)
{
    return s + std::string(1, '\0');
}

}  // namespace

TEST_F(Literal, PlainAndPrefixedStrings)
{
    EXPECT_EQ(decode({"\"abc\""}), z("abc"));
    // Adjacent spellings are joined before the single terminator.
    EXPECT_EQ(decode({"\"a\"", "\"b\""}), z("ab"));
    EXPECT_EQ(decode({"u8\"\xC3\xA9\""}, TOKEN_UTF8STRING), z("\xC3\xA9"));
    // With the fixture's big-endian order, each wide unit is four bytes, most significant first,
    // followed by a four-byte zero terminator.
    EXPECT_EQ(decode({"L\"a\""}, TOKEN_WSTRING), std::string("\0\0\0a\0\0\0\0", 8));
    // A code point beyond 16 bits becomes a surrogate pair of two 16-bit units, followed by a
    // two-byte terminator.
    EXPECT_EQ(decode({"u\"\\U0001F600\""}, TOKEN_STRING16), std::string("\xD8\x3D\xDE\x00\0\0", 6));
    EXPECT_EQ(decode({"U\"\\u00e9\""}, TOKEN_STRING32), std::string("\0\0\0\xE9\0\0\0\0", 8));
    reader->settings.big_endian = false;
    cpp_setup_charsets(reader);
    // After little-endian is set and the converters are rebuilt, units come low byte first: \x1234
    // is stored as 34 12.
    EXPECT_EQ(decode({"u\"a\\x1234\""}, TOKEN_STRING16), std::string("a\0\x34\x12\0\0", 6));
    EXPECT_EQ(reported(), "");
}

TEST_F(Literal, RawStrings)
{
    // A raw string keeps backslashes and quotes as written, and an empty raw string joined to "b"
    // adds nothing.
    EXPECT_EQ(decode({"R\"x(a\\n\")x\""}), z("a\\n\""));
    EXPECT_EQ(decode({"u8R\"(\\)\""}, TOKEN_UTF8STRING), z("\\"));
    EXPECT_EQ(decode({"R\"()\"", "\"b\""}), z("b"));
}

TEST_F(Literal, Escapes)
{
    // Each body is decoded alone with its diagnostics. An unknown escape keeps its character; an
    // out-of-range hex escape keeps the low byte, so \x123456789 gives 0x89 and \x100 gives 0;
    // \777 is 0x1FF, which keeps 0xFF; and octal stops after three digits, so \1012 is \101 ('A')
    // then '2'.
    struct {
        std::string body;
        std::string bytes;
        std::string diagnostics;
    } cases[] = {
        {"\\\\\\'\\\"\\?", "\\'\"?", ""},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v", ""},
        {"\\(\\{\\[\\%", "({[%", ""},
        {"\\e\\E", "\x1B\x1B", ""},
        {"\\q", "q", "2: unknown escape sequence: '\\q'\n"},
        {"\\\x01", "\x01", "2: unknown escape sequence: '\\001'\n"},
        {"\\x41\\x", "A", "3: \\x used with no following hex digits\n"},
        {"\\x100", std::string(1, '\0'), "2: hex escape sequence out of range\n"},
        {"\\x123456789", "\x89", "2: hex escape sequence out of range\n"},
        {"\\777", "\xFF", "2: octal escape sequence out of range\n"},
        {"\\1012", "A2", ""},
        {"\\0", std::string(1, '\0'), ""},
        {"\\u00e9", "\xC3\xA9", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(decode({"\"" + c.body + "\""}), z(c.bytes)) << c.body;
        EXPECT_EQ(reported(), c.diagnostics) << c.body;
    }
    // Pedantic mode reports \( as unknown and \e as non-ISO, and warn_traditional adds notes for
    // \a and \x.
    reader->settings.pedantic = 1;
    reader->settings.warn_traditional = 1;
    EXPECT_EQ(decode({"\"\\(\\e\\a\\x41\""}), z("(\x1B\aA"));
    EXPECT_EQ(reported(), "2: unknown escape sequence: '\\('\n"
                          "2: non-ISO-standard escape sequence, '\\e'\n"
                          "0: the meaning of '\\a' is different in traditional C\n"
                          "0: the meaning of '\\x' is different in traditional C\n");
}

TEST_F(Literal, ExecutionCharacterSet)
{
    narrow_set("IBM1047");
    // Plain characters and named escapes are converted into the target set, while \x41 keeps its
    // numeric value; the untranslated call skips conversion altogether.
    EXPECT_EQ(decode({"\"A\\n\\x41\""}), z("\xC1\x25\x41"));
    cpp_string from = {reinterpret_cast<const unsigned char *>("\"A\\n\""), 5};
    cpp_string out;
    ASSERT_TRUE(cpp_decode_string_untranslated(reader, &from, 1, &out));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.text), out.length), z("A\n"));
    free(const_cast<unsigned char *>(out.text));
    EXPECT_EQ(reader->converters[CPP_CONVERTER_NARROW].convert, convert_via_iconv);

    // A character missing from ISO-8859-1 makes decoding fail with EILSEQ, while the same
    // character written as a UCN is dropped with its own diagnostic and decoding continues.
    narrow_set("ISO-8859-1");
    EXPECT_EQ(decode({"\"caf\xC3\xA9\""}), z("caf\xE9"));
    EXPECT_EQ(decode({"\"\xE2\x82\xAC\""}), "FAILED");
    EXPECT_EQ(reported(), "3: converting to execution character set: " +
                              std::string(strerror(EILSEQ)) + " (EILSEQ)\n");
    EXPECT_EQ(decode({"\"\\u20AC!\""}), z("!"));
    EXPECT_EQ(reported(), "3: converting UCN to execution character set: " +
                              std::string(strerror(EILSEQ)) + " (EILSEQ)\n");
}

TEST_F(Literal, StoringEscapeValues)
{
    // The buffer starts at one byte, so the nine bytes stored below require it to grow. A 32-bit
    // value is written in the current byte order, big-endian first and then little-endian, and the
    // 8-bit converter keeps only 0xFF from 0x1FF.
    conversion_buffer buffer = {static_cast<unsigned char *>(malloc(1)), 1, 0};
    charset_converter wide = {convert_by_copy, -1, 32};
    store_escape_value(reader, 0x11223344, &buffer, wide);
    reader->settings.big_endian = false;
    store_escape_value(reader, 0x11223344, &buffer, wide);
    charset_converter narrow = {convert_by_copy, -1, 8};
    store_escape_value(reader, 0x1FF, &buffer, narrow);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer.text), buffer.length),
              "\x11\x22\x33\x44\x44\x33\x22\x11\xFF");
    free(buffer.text);
}

TEST_F(Literal, NarrowCharacterConstants)
{
    // Characters pack most significant first: 'a' 0x61 and 'b' 0x62 give 0x6162, with a
    // multi-character warning.
    char_value v = evaluate("'ab'", TOKEN_CHAR);
    EXPECT_EQ(v.value, 0x6162u);
    EXPECT_EQ(v.chars, 2u);
    EXPECT_FALSE(v.is_unsigned);
    EXPECT_EQ(reported(), "0: multi-character character constant\n");
    reader->settings.warn_multichar = 0;
    // Five characters in a four-byte value keep the last four, "bcde".
    EXPECT_EQ(evaluate("'abcde'", TOKEN_CHAR).value, 0x62636465u);
    EXPECT_EQ(reported(), "0: character constant too long for its type\n");
    // \377 sign-extends to all ones as a signed char; with unsigned_char set it stays 0xFF and is
    // flagged unsigned.
    v = evaluate("'\\377'", TOKEN_CHAR);
    EXPECT_EQ(v.value, 0xFFFFFFFFu);
    EXPECT_EQ(v.chars, 1u);
    reader->settings.unsigned_char = true;
    v = evaluate("'\\377'", TOKEN_CHAR);
    EXPECT_EQ(v.value, 0xFFu);
    EXPECT_TRUE(v.is_unsigned);
    // An empty constant gives 0, counts zero characters and raises an error.
    v = evaluate("''", TOKEN_CHAR);
    EXPECT_EQ(v.value, 0u);
    EXPECT_EQ(v.chars, 0u);
    EXPECT_FALSE(v.is_unsigned);
    EXPECT_EQ(reported(), "3: empty character constant\n");

    // A u8 constant holds one character, so 'ab' keeps 'b' and is reported as too long; u8'\xff'
    // is unsigned in C but sign-extends in C++.
    v = evaluate("u8'ab'", TOKEN_UTF8CHAR);
    EXPECT_EQ(v.value, unsigned('b'));
    EXPECT_EQ(v.chars, 1u);
    EXPECT_EQ(reported(), "3: character constant too long for its type\n");
    reader->settings.unsigned_char = false;
    reader->settings.cxx_mode = 0;
    v = evaluate("u8'\\xff'", TOKEN_UTF8CHAR);
    EXPECT_EQ(v.value, 0xFFu);
    EXPECT_TRUE(v.is_unsigned) << "unsigned in C";
    reader->settings.cxx_mode = 1;
    EXPECT_EQ(evaluate("u8'\\xff'", TOKEN_UTF8CHAR).value, 0xFFFFFFFFu);
    EXPECT_EQ(evaluate("u8''", TOKEN_UTF8CHAR).chars, 0u);
    EXPECT_EQ(reported(), "3: empty character constant\n");
}

TEST_F(Literal, WideCharacterConstants)
{
    // A wide constant also keeps only its last character and is unsigned under the default wide
    // settings.
    char_value v = evaluate("L'ab'", TOKEN_WCHAR);
    EXPECT_EQ(v.value, unsigned('b'));
    EXPECT_EQ(v.chars, 1u);
    EXPECT_TRUE(v.is_unsigned);
    EXPECT_EQ(reported(), "0: character constant too long for its type\n");
    v = evaluate("u'ab'", TOKEN_CHAR16);
    EXPECT_EQ(reported(), "3: character constant too long for its type\n");
    reader->settings.cxx_mode = 0;
    evaluate("U'ab'", TOKEN_CHAR32);
    EXPECT_EQ(reported(), "0: character constant too long for its type\n");
    EXPECT_EQ(evaluate("u'\\xFFFF'", TOKEN_CHAR16).value, 0xFFFFu);
    EXPECT_EQ(evaluate("U'\\U0001F600'", TOKEN_CHAR32).value, 0x1F600u);
    EXPECT_EQ(evaluate("L''", TOKEN_WCHAR).chars, 0u);
    reported();

    reader->settings.wchar_precision = 16;
    reader->settings.unsigned_wchar = false;
    reader->settings.big_endian = false;
    cpp_setup_charsets(reader);
    v = evaluate("L'\\xFFFF'", TOKEN_WCHAR);
    EXPECT_EQ(v.value, 0xFFFFFFFFu);
    EXPECT_FALSE(v.is_unsigned);
    EXPECT_EQ(evaluate("L'\\u00e9'", TOKEN_WCHAR).value, 0xE9u);
    EXPECT_EQ(reported(), "");
}

// A wide character set that cannot be converted to leaves the literal's
// text as it is: a wide character constant shorter than one whole wide
// character has the value 0, read within its text.
TEST_F(Literal, WideCharacterConstantsInACharacterSetNotConvertedTo)
{
    // Setup with an unknown wide set raises a diagnostic, which is drained so that only the
    // evaluations are checked.
    cpp_release_charsets(reader);
    reader->settings.wide_charset = "NO-SUCH-CHARSET";
    cpp_setup_charsets(reader);
    reported();
    for (const char *spelling : {"L'b'", "L'ab'", "L'\\u00e9'"}) {
        char_value v = evaluate(spelling, TOKEN_WCHAR);
        EXPECT_EQ(v.value, 0u) << spelling;
        EXPECT_EQ(v.chars, 0u) << spelling;
    }
    EXPECT_EQ(reported(), "");
}

TEST_F(Literal, RangesOfEachByte)
{
    // Spelling i gets a walker starting at 100*(i+1) with step 2, so its character k is at
    // 100*(i+1)+2k; each decoded byte gets one span.
    auto gather = [&](std::vector<std::string> spellings, token_kind kind,
                      std::vector<location_span> *spans) {
        std::vector<cpp_string> from;
        std::vector<string_location_walker> walkers;
        for (size_t i = 0; i < spellings.size(); i++) {
            from.push_back({reinterpret_cast<const unsigned char *>(spellings[i].data()),
                            spellings[i].size()});
            walkers.push_back({location_t(100 * (i + 1)), 2});
        }
        substring_span_list list;
        span_list_init(&list);
        const char *error =
            cpp_gather_string_ranges(reader, from.data(), walkers.data(), from.size(), &list, kind);
        spans->assign(list.spans, list.spans + list.count);
        span_list_release(&list);
        return error;
    };
    std::vector<location_span> spans;
    reader->settings.pedantic = 1;
    ASSERT_EQ(gather({"\"a\\x41\\q\"", "R\"-(b)-\""}, TOKEN_STRING, &spans), nullptr);
    // "a\x41\q" at 100 step 2; R"-(b)-" at 200 step 2.
    std::vector<std::pair<location_t, location_t>> expected = {
        {102, 102}, {104, 110}, {112, 114}, {208, 208}, {214, 214}};
    ASSERT_EQ(spans.size(), expected.size());
    for (size_t i = 0; i < spans.size(); i++) {
        EXPECT_EQ(spans[i].start, expected[i].first) << i;
        EXPECT_EQ(spans[i].finish, expected[i].second) << i;
    }
    EXPECT_EQ(reported(), "") << "diagnostics are quiet while gathering";
    ASSERT_EQ(gather({"\"\\u00e9\""}, TOKEN_STRING, &spans), nullptr);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].start, 102u);
    EXPECT_EQ(spans[0].finish, 112u);
    EXPECT_EQ(spans[1].finish, 112u);
    // An unquoted spelling and a wide string both fail with a returned message instead of a
    // diagnostic.
    EXPECT_STREQ(gather({"abc"}, TOKEN_STRING, &spans), "cpp_interpret_string_1 failed");
    EXPECT_STREQ(gather({"L\"a\""}, TOKEN_WSTRING, &spans),
                 "execution character set != source character set");
    EXPECT_EQ(reported(), "");
}

TEST(StringWalker, StopsWhereColumnsEnd)
{
    // The second call moves by the step, 0x5FFFFFFF + 4 = 0x60000003, and the third returns the
    // same start, so the walker stops advancing there.
    string_location_walker walker = {0x5FFFFFFF, 4};
    EXPECT_EQ(string_walker_next(&walker).start, 0x5FFFFFFFu);
    EXPECT_EQ(string_walker_next(&walker).start, 0x60000003u);
    EXPECT_EQ(string_walker_next(&walker).start, 0x60000003u);
}

TEST(StringWalker, StartsAtTheSpellingWithTheMapsColumnStep)
{
    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    const file_line_map *map = linemap_new_file_map(&table, LC_ENTER, 0, "s.c", 1);
    linemap_begin_line(&table, 3, 80);
    location_t column = linemap_column_location(&table, 10);
    // The walker starts at column 10 and steps by 1 << range_bits of the file map, so its next
    // start is column 11's location.
    string_location_walker walker = string_walker_start(column, &table);
    EXPECT_EQ(walker.current, column);
    EXPECT_EQ(walker.step, location_t(1) << map->range_bits);
    location_span first = string_walker_next(&walker);
    EXPECT_EQ(first.start, column);
    EXPECT_EQ(string_walker_next(&walker).start, linemap_column_location(&table, 11));
    linemap_free_table(&table);
}
