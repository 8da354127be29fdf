#include "pxp/cpp_ucn.h"

#include <initializer_list>
#include <string>

#include "pxp/cpp_ident_table.h"
#include "pxp/ucn_table.h"
#include "reader_fixture.h"

using namespace orv;

// Each row holds only its last code point, so a row starts one past the previous row's last. Rows
// must therefore rise strictly, and two neighbours must differ in flags or combining class, or
// they could be merged into one row.
TEST(UcnTable, RowsAreContiguousAndSorted)
{
    // The first row ends at 0xA7 and the last at 0x10FFFF, so every code point up to the top of
    // the codespace falls in some row.
    ASSERT_EQ(ucn_range_count, 1816u);
    EXPECT_EQ(ucn_range_table[0].last, 0xA7u);
    EXPECT_EQ(ucn_range_table[ucn_range_count - 1].last, 0x10FFFFu);
    for (unsigned i = 1; i < ucn_range_count; i++) {
        EXPECT_LT(ucn_range_table[i - 1].last, ucn_range_table[i].last);
        // The streamed index names the row that breaks the rule.
        EXPECT_FALSE(ucn_range_table[i - 1].flags == ucn_range_table[i].flags &&
                     ucn_range_table[i - 1].combining_class == ucn_range_table[i].combining_class)
            << i;
    }
}

// Each expected row is looked up at both its first and its last code point, so a lookup that lands
// one row off shows at either boundary.
TEST(UcnTable, TellingRows)
{
    struct {
        uint32_t first, last;
        uint16_t flags;
        uint8_t combining_class;
    } rows[] = {
        {0x0000, 0x00A7, 0xE0, 0},   {0x00A8, 0x00A8, 0x68, 0},    {0x00AA, 0x00AA, 0x69, 0},
        {0x00C0, 0x00D6, 0xED, 0},   {0x0300, 0x0300, 0x1F8, 230}, {0x0345, 0x0345, 0x1F8, 240},
        {0x0660, 0x0669, 0xEB, 0},   {0x4E00, 0x9FA5, 0xED, 0},    {0xAC00, 0xD7A3, 0xE9, 0},
        {0x10000, 0x101FC, 0xE8, 0}, {0xEFFFE, 0x10FFFF, 0xE0, 0},
    };
    // Both ends of the range must give the same flags and combining class.
    for (const auto &r : rows)
        for (uint32_t c : {r.first, r.last}) {
            const ucn_range *row = ucn_lookup(c);
            EXPECT_EQ(row->flags, r.flags) << std::hex << c;
            EXPECT_EQ(row->combining_class, r.combining_class) << std::hex << c;
        }
    // 'A' composes with U+0300 and 'B' does not; the normalization tests below rely on this pair.
    EXPECT_TRUE(ucn_composes(0x41, 0x300));
    EXPECT_FALSE(ucn_composes(0x42, 0x300));
}

namespace {

// Adds a one-call check and a language switch to the reader fixture.
struct Ucn : reader_fixture {
    // Answer and final level of one code point after a fresh state.
    std::pair<int, int> check(uint32_t c)
    {
        // A zeroed state means no previous character and level 0, so the answer depends on the
        // code point alone.
        normalization_state state = {};
        // As the tests show, the answer is 0 when the code point is refused, 1 when it is accepted
        // anywhere, and 2 when it is accepted but not at the start of an identifier.
        int answer = check_identifier_ucn(reader, c, &state);
        return {answer, state.level};
    }
    // Only these five settings change; every other setting keeps what cpp_new_session gave the
    // reader.
    void language(bool c99, bool cxx, bool c11, bool pedantic)
    {
        cpp_settings &s = reader->settings;
        s.c99_mode = c99;
        s.cxx_mode = cxx;
        s.c11_ucn_ranges = c11;
        s.pedantic = pedantic;
        s.language = cxx ? 17 : 2;
    }
};

}  // namespace

TEST_F(Ucn, AnswersPerLanguage)
{
    language(true, false, false, true);  // C99
    // Under C99 rules a digit answers 2, and U+0300, which is outside the C99 list, answers 0.
    EXPECT_EQ(check(0x0660).first, 2) << "a C99 digit";
    EXPECT_EQ(check(0x00C0).first, 1);
    EXPECT_EQ(check(0x0300).first, 0) << "not in the C99 list";
    language(true, false, true, true);  // C11
    // In C11 the same mark is allowed, though not at the start, and the digit becomes allowed
    // anywhere.
    EXPECT_EQ(check(0x0300).first, 2) << "not at the start in C11";
    EXPECT_EQ(check(0x0660).first, 1);
    EXPECT_EQ(check(0x00C0).first, 1);
    language(false, true, false, true);  // C++98
    EXPECT_EQ(check(0x00C0).first, 1);
    EXPECT_EQ(check(0x00A8).first, 0) << "only in the C11 list";
    language(false, true, false, false);  // without pedantic every list counts
    EXPECT_EQ(check(0x00A8).first, 1);
    // U+00A7 lies in the table's first row and is refused in every mode tried here.
    EXPECT_EQ(check(0x00A7).first, 0);
    // Refusals are answers only; check_identifier_ucn reports nothing itself.
    EXPECT_EQ(reported(), "");
}

// The level grows the further a text is from normalized. U+00C0 leaves it at 0, a character in NFC
// but not NFKC gives 1, and a character that decomposes gives 3.
TEST_F(Ucn, NormalizationLevels)
{
    language(true, true, true, false);
    EXPECT_EQ(check(0x212B), std::make_pair(1, 3)) << "the angstrom sign decomposes";
    EXPECT_EQ(check(0x037E).second, 2);
    EXPECT_EQ(check(0x00C0).second, 0);
    EXPECT_EQ(check(0x00AA).second, 1) << "in NFC, not NFKC";

    // A composing mark after a starter it composes with is not NFC.
    normalization_state state = {'A', 0, 0};
    // The state starts with 'A' as the previous character; U+0300 composes with it, so the text is
    // not NFC and the level becomes 3.
    check_identifier_ucn(reader, 0x0300, &state);
    EXPECT_EQ(state.level, 3);
    // A combining mark does not replace the previous starter, but its class is kept for the
    // ordering check.
    EXPECT_EQ(state.previous, uint32_t('A'));
    EXPECT_EQ(state.previous_class, 230);
    // 'B' does not compose with U+0300, so the same mark leaves the level at 0.
    state = {'B', 0, 0};
    check_identifier_ucn(reader, 0x0300, &state);
    EXPECT_EQ(state.level, 0);
    // Combining classes out of order.
    state = {'B', 0, 0};
    // Class 240 followed by class 230 is out of canonical order, which also gives level 3.
    check_identifier_ucn(reader, 0x0345, &state);  // class 240
    check_identifier_ucn(reader, 0x0301, &state);  // class 230
    EXPECT_EQ(state.level, 3);
    // Hangul: a vowel after a leading consonant, a trailing consonant after
    // an LV syllable.
    state = {0x1100, 0, 0};
    // A leading consonant followed by a vowel would compose into one syllable.
    check_identifier_ucn(reader, 0x1161, &state);
    EXPECT_EQ(state.level, 2);
    state = {0xAC00, 0, 0};
    // U+AC00 is an LV syllable, so a trailing consonant after it would compose too.
    check_identifier_ucn(reader, 0x11A8, &state);
    EXPECT_EQ(state.level, 2);
    state = {0xAC01, 0, 0};
    // U+AC01 already has a trailing consonant, so adding another does not compose and the level
    // stays 0.
    check_identifier_ucn(reader, 0x11A8, &state);
    EXPECT_EQ(state.level, 0);
    EXPECT_EQ(reported(), "");
}

// These marks are accepted inside an identifier and leave the level at 0 after 'a', which they do
// not compose with. After U+11347 the first mark composes, giving level 3.
TEST_F(Ucn, MarksThatComposeOutsideTheOldListAreKnown)
{
    language(true, true, true, false);
    for (uint32_t c : {0x1133Eu, 0x11357u, 0x114B0u, 0x114BAu, 0x114BDu, 0x115AFu}) {
        normalization_state state = {'a', 0, 0};
        EXPECT_EQ(check_identifier_ucn(reader, c, &state), 1) << std::hex << c;
        EXPECT_EQ(state.level, 0);
    }
    normalization_state state = {0x11347, 0, 0};
    check_identifier_ucn(reader, 0x1133E, &state);
    EXPECT_EQ(state.level, 3);
    EXPECT_EQ(reported(), "");
}

namespace {

// The outcome of one call: its result, the stored value, the bytes consumed counted from the start
// of the text, and the diagnostics drained just after the call.
struct ucn_result {
    bool ok;
    uint32_t value;
    size_t consumed;
    std::string diagnostics;
};

}  // namespace

struct UcnEscape : Ucn {
    ucn_result valid(const std::string &escape, int position)
    {
        const unsigned char *start = reinterpret_cast<const unsigned char *>(escape.data());
        const unsigned char *p = start + 2;
        normalization_state state = {};
        // No test expects this value, so every expectation on value shows what the call stored.
        uint32_t value = 0xDEAD;
        bool ok = _cpp_valid_ucn(reader, &p, start + escape.size(), position, &state, &value,
                                 nullptr, nullptr);
        return {ok, value, size_t(p - start), reported()};
    }
};

TEST_F(UcnEscape, Literals)
{
    language(true, false, true, false);  // C11
    // A basic character's name is an error in C11 literals: the call still returns true but stores
    // 1 instead of 0x41.
    ucn_result r = valid("\\u0041", UCN_IN_LITERAL);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, 1u);
    EXPECT_EQ(r.diagnostics, "3: \\u0041 is not a valid universal character\n");
    // '$' (U+0024) is an allowed universal character name in a C literal, so its value passes
    // through unchanged.
    EXPECT_EQ(valid("\\u0024", UCN_IN_LITERAL).value, 0x24u);
    EXPECT_EQ(valid("\\U0010FFFF", UCN_IN_LITERAL).diagnostics, "");
    // A value above 0x10FFFF is reported at level 2, while surrogates and values far beyond the
    // codespace are errors at level 3.
    EXPECT_EQ(valid("\\U00110000", UCN_IN_LITERAL).diagnostics,
              "2: \\U00110000 is outside the UCS codespace\n");
    EXPECT_EQ(valid("\\uD800", UCN_IN_LITERAL).diagnostics,
              "3: \\uD800 is not a valid universal character\n");
    EXPECT_EQ(valid("\\U80000000", UCN_IN_LITERAL).diagnostics,
              "3: \\U80000000 is not a valid universal character\n");
    // Three digits make an incomplete name: all five bytes are consumed and 1 is stored.
    r = valid("\\u00e", UCN_IN_LITERAL);
    EXPECT_EQ(r.value, 1u);
    EXPECT_EQ(r.consumed, 5u);
    EXPECT_EQ(r.diagnostics, "3: incomplete universal character name \\u00e\n");
    // Only the escape's own digits count.
    r = valid("\\u00e9ab", UCN_IN_LITERAL);
    EXPECT_EQ(r.value, 0xE9u);
    EXPECT_EQ(r.consumed, 6u);

    language(true, true, true, false);
    reader->settings.language = 18;  // C++17
    // With C++ settings and language 18, a basic character's name is accepted with its own value,
    // and an out-of-range value passes without a message.
    r = valid("\\u0041", UCN_IN_LITERAL);
    EXPECT_EQ(r.value, 0x41u);
    EXPECT_EQ(r.diagnostics, "");
    EXPECT_EQ(valid("\\U00110000", UCN_IN_LITERAL).diagnostics, "");
    reader->settings.language = 20;  // C++2a
    // Language 20 reports the out-of-range value, and it also reports a surrogate.
    EXPECT_EQ(valid("\\U00110000", UCN_IN_LITERAL).diagnostics,
              "2: \\U00110000 is outside the UCS codespace\n");
    EXPECT_EQ(valid("\\uDFFF", UCN_IN_LITERAL).diagnostics,
              "3: \\uDFFF is not a valid universal character\n");
}

TEST_F(UcnEscape, LanguageNotes)
{
    language(false, false, false, false);  // C89
    // These language notes are reported at level 0. The first appears when neither C99 nor C++
    // mode is on.
    EXPECT_EQ(valid("\\u00C0", UCN_IN_LITERAL).diagnostics,
              "0: universal character names are only valid in C++ and C99\n");
    language(true, false, false, false);
    reader->settings.warn_c90_c99 = 1;
    EXPECT_EQ(valid("\\u00C0", UCN_IN_LITERAL).diagnostics,
              "0: C99's universal character names are incompatible with C90\n");
    reader->settings.warn_c90_c99 = 0;
    reader->settings.warn_traditional = 1;
    // The traditional-C note concerns \U in literals only, so the same escape in an identifier is
    // silent.
    EXPECT_EQ(valid("\\U000000C0", UCN_IN_LITERAL).diagnostics,
              "0: the meaning of '\\U' is different in traditional C\n");
    EXPECT_EQ(valid("\\U000000C0", UCN_IDENT_INSIDE).diagnostics, "");
}

TEST_F(UcnEscape, Identifiers)
{
    language(true, false, true, false);
    // An incomplete name inside an identifier returns false with value 0 and no message. The
    // reader stays just past the introducer, which is 2 bytes.
    ucn_result r = valid("\\u00", UCN_IDENT_INSIDE);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, 0u);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.diagnostics, "");
    EXPECT_EQ(valid("\\u00A7", UCN_IDENT_INSIDE).diagnostics,
              "3: universal character \\u00A7 is not valid in an identifier\n");
    // In an identifier, an out-of-codespace value is reported as invalid for identifiers rather
    // than as outside the codespace.
    EXPECT_EQ(valid("\\U00110000", UCN_IDENT_INSIDE).diagnostics,
              "3: universal character \\U00110000 is not valid in an identifier\n");
    // U+0300 is refused only at the start of an identifier and passes silently inside one.
    EXPECT_EQ(valid("\\u0300", UCN_IDENT_START).diagnostics,
              "3: universal character \\u0300 is not valid at the start of an identifier\n");
    EXPECT_EQ(valid("\\u0300", UCN_IDENT_INSIDE).diagnostics, "");
    // '$' warns once, and not while skipping.
    reader->state.skipping = 1;
    // While skipping, the '$' warning is not given and the one warning is not used up.
    EXPECT_EQ(valid("\\u0024", UCN_IDENT_INSIDE).diagnostics, "");
    reader->state.skipping = 0;
    // The first '$' outside skipping warns at level 2; the next one is silent.
    EXPECT_EQ(valid("\\u0024", UCN_IDENT_INSIDE).diagnostics, "2: '$' in identifier or number\n");
    EXPECT_EQ(valid("\\u0024", UCN_IDENT_INSIDE).diagnostics, "");
}

TEST_F(Ucn, Utf8InIdentifiers)
{
    // Unlike the escape helper, the reader starts at the first UTF-8 byte, since there is no
    // introducer.
    auto run = [&](const std::string &text, int position, bool cxx) {
        language(true, cxx, true, false);
        const unsigned char *start = reinterpret_cast<const unsigned char *>(text.data());
        const unsigned char *p = start;
        normalization_state state = {};
        uint32_t value = 0xDEAD;
        bool ok =
            check_utf8_identifier_char(reader, &p, start + text.size(), position, &state, &value);
        return ucn_result{ok, value, size_t(p - start), reported()};
    };
    // The two bytes of U+00E9 are consumed and the following 'x' is not.
    ucn_result r = run("\xC3\xA9x", UCN_IDENT_START, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, 0xE9u);
    EXPECT_EQ(r.consumed, 2u);
    // A lead byte followed by '(' is not a UTF-8 character, so nothing is consumed or reported.
    r = run("\xC3(", UCN_IDENT_INSIDE, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.diagnostics, "");
    // In C a character that an identifier cannot hold ends the identifier silently.
    r = run("\xC2\xA7", UCN_IDENT_INSIDE, false);
    EXPECT_FALSE(r.ok) << "C: a separate token";
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(r.diagnostics, "");
    // In C++ the same character is taken into the identifier and reported as an error.
    r = run("\xC2\xA7", UCN_IDENT_INSIDE, true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.diagnostics, "3: extended character \xC2\xA7 is not valid in an identifier\n");
    r = run("\xCC\x80", UCN_IDENT_START, true);
    EXPECT_EQ(r.diagnostics,
              "3: extended character \xCC\x80 is not valid at the start of an identifier\n");
    // Empty input gives false.
    EXPECT_FALSE(run("", UCN_IDENT_INSIDE, true).ok);
}

TEST_F(Ucn, SpellingInTheSourceCharacterSet)
{
    auto spell = [&](const std::string &s) {
        return cpp_spell_identifier_in_source_charset(
            reader, reinterpret_cast<const unsigned char *>(s.data()), s.size());
    };
    // Each escape becomes its UTF-8 bytes, and \U00000024 becomes a plain '$'.
    ident_node *a = spell("caf\\u00e9\\U00000024x");
    EXPECT_STREQ(a->text, "caf\xC3\xA9$x");
    // Writing the same name directly in UTF-8 yields the very same node, so identifiers are shared
    // by spelling.
    EXPECT_EQ(spell("caf\xC3\xA9$x"), a);
    ident_node *b = spell("\\U0001F600");
    // A code point above U+FFFF becomes four UTF-8 bytes.
    EXPECT_STREQ(b->text, "\xF0\x9F\x98\x80");
    // A name that holds a universal character name of no character an
    // identifier may hold (reported when it was lexed) keeps its spelling
    // as written, with no further message: it never becomes another
    // identifier, such as a basic character's name.
    struct kept {
        bool cxx;
        const char *spelling;
    };
    for (kept k : std::initializer_list<kept>{{true, "a\\UFFFFFFFFb"},
                                              {false, "a\\U80000000"},
                                              {true, "x\\uD800y"},
                                              {true, "\\u00e9\\U00110000"},
                                              {false, "e\\u0041"},
                                              {true, "e\\u0041"},
                                              {false, "\\u0040"},
                                              {true, "\\u00D7"}}) {
        // Each spelling is checked under its own language, since what counts as a valid universal
        // character differs between C and C++.
        language(true, k.cxx, true, false);
        EXPECT_STREQ(spell(k.spelling)->text, k.spelling) << k.spelling << " " << k.cxx;
    }
    // Spelling these names reports nothing.
    EXPECT_EQ(reported(), "");
    language(true, true, true, false);
    // A valid name after a basic character is still converted to UTF-8.
    EXPECT_STREQ(spell("x\\u00C0")->text, "x\xC3\x80");
}
