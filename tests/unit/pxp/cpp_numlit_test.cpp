/*
 * Tests reading numeric literals. cpp_categorize_number turns a number token's spelling into a set
 * of CPP_N_ flags, or CPP_N_INVALID with a report. cpp_integer_value then evaluates an integer
 * spelling using those flags. The Number fixture turns off user-defined literals, extended
 * numbers, binary constants and extended suffixes, so each test turns on only what it checks. Its
 * helpers build tokens from spellings, can return the user-defined suffix and can switch to C.
 * Other tests cover the suffix helpers alone, diagnostics that depend on settings, values at
 * several precisions, and the mapping between plain and user-defined string and char kinds.
 */
#include "pxp/cpp_numlit.h"

#include <cstring>
#include <string>

#include "reader_fixture.h"
#include "token_builders.h"

using namespace orv;

namespace {

struct Number : reader_fixture {
    // Numbers as strict C++ reads them without user-defined literals: each
    // test turns on the extensions it checks.
    Number()
    {
        cpp_settings &s = reader->settings;
        // The chained assignment clears all four settings at once.
        s.user_literals = s.ext_numbers = s.binary_constants = s.ext_numeric_suffixes = 0;
    }

    lexed_token token(const std::string &spelling)
    {
        return make_literal(TOKEN_NUMBER, spelling.c_str());
    }
    uint32_t classify(const std::string &spelling, std::string *suffix = nullptr)
    {
        lexed_token t = token(spelling);
        const unsigned char *ud = nullptr;
        // ud is left null when no user-defined suffix is found, shown as "(none)".
        uint32_t result = cpp_categorize_number(reader, &t, &ud, 0);
        if (suffix != nullptr)
            *suffix = ud != nullptr ? reinterpret_cast<const char *>(ud) : "(none)";
        return result;
    }
    pp_number value(const std::string &spelling)
    {
        lexed_token t = token(spelling);
        // The value is read with the flags from a fresh classification, so classification always
        // runs first, with no suffix out-pointer.
        return cpp_integer_value(reader, &t, cpp_categorize_number(reader, &t, nullptr, 0));
    }
    void c_language()
    {
        // Turns off C++ mode and sets the language value that these tests use for C.
        reader->settings.cxx_mode = 0;
        reader->settings.language = 2;
    }
};

}  // namespace

TEST_F(Number, Integers)
{
    // Digit separators are turned on, so 1'000 is accepted and read as 1000.
    reader->settings.digit_separators = 1;
    struct {
        const char *spelling;
        uint32_t type;
    } cases[] = {
        {"7", CPP_N_INTEGER | CPP_N_SMALL | CPP_N_DECIMAL},
        {"42u", CPP_N_INTEGER | CPP_N_SMALL | CPP_N_DECIMAL | CPP_N_UNSIGNED},
        {"0x1Fl", CPP_N_INTEGER | CPP_N_MEDIUM | CPP_N_HEX},
        {"017LL", CPP_N_INTEGER | CPP_N_LARGE | CPP_N_OCTAL},
        {"0b101ULL", CPP_N_INTEGER | CPP_N_LARGE | CPP_N_BINARY | CPP_N_UNSIGNED},
        {"1'000", CPP_N_INTEGER | CPP_N_SMALL | CPP_N_DECIMAL},
        {"00", CPP_N_INTEGER | CPP_N_SMALL | CPP_N_OCTAL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify(c.spelling), c.type) << c.spelling;
    EXPECT_EQ(reported(), "");
    EXPECT_EQ(value("1'000").low, 1000u);
    EXPECT_EQ(value("0x1Fl").low, 31u);
    // 017 is octal 15 and 0b101 is binary 5.
    EXPECT_EQ(value("017").low, 15u);
    EXPECT_EQ(value("0b101").low, 5u);
    EXPECT_TRUE(value("42u").is_unsigned);
}

TEST_F(Number, Floating)
{
    struct {
        const char *spelling;
        uint32_t type;
    } cases[] = {
        {"1.0", CPP_N_FLOATING | CPP_N_DEFAULT | CPP_N_DECIMAL},
        {"1e5f", CPP_N_FLOATING | CPP_N_SMALL | CPP_N_DECIMAL},
        {"09.5L", CPP_N_FLOATING | CPP_N_LARGE | CPP_N_DECIMAL},
        {"0x1.8p3", CPP_N_FLOATING | CPP_N_DEFAULT | CPP_N_HEX},
        {"1.0dd", CPP_N_FLOATING | CPP_N_DFLOAT | CPP_N_MEDIUM | CPP_N_DECIMAL},
        {"1.0DF", CPP_N_FLOATING | CPP_N_DFLOAT | CPP_N_SMALL | CPP_N_DECIMAL},
        {"1.e-3", CPP_N_FLOATING | CPP_N_DEFAULT | CPP_N_DECIMAL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify(c.spelling), c.type) << c.spelling;
    EXPECT_EQ(reported(), "");
}

TEST_F(Number, Errors)
{
    // Each spelling is refused with exactly one report worded as shown; separators must sit
    // between two digits of one sequence.
    reader->settings.digit_separators = 1;
    struct {
        const char *spelling;
        const char *diagnostic;
    } cases[] = {
        {"0x", "invalid suffix \"x\" on integer constant"},
        {"0b102", "invalid digit \"2\" in binary constant"},
        {"089", "invalid digit \"9\" in octal constant"},
        {"1''0", "adjacent digit separators"},
        {"10'", "digit separator outside digit sequence"},
        {"0x'1", "digit separator after base indicator"},
        {"1'.0", "digit separator adjacent to decimal point"},
        {"1.'0", "digit separator adjacent to decimal point"},
        {"1'e5", "digit separator adjacent to exponent"},
        {"1e'5", "digit separator adjacent to exponent"},
        {"1e5'", "digit separator outside digit sequence"},
        {"1.2.3", "too many decimal points in number"},
        {"0x1p", "exponent has no digits"},
        {"0x1.0", "hexadecimal floating constants require an exponent"},
        {"0x.p1", "no digits in hexadecimal floating constant"},
        {"0b1.0", "invalid prefix \"0b\" for floating constant"},
        {"1.0dD", "invalid suffix \"dD\" on floating constant"},
        {"0x1p1dd", "invalid suffix \"dd\" with hexadecimal floating constant"},
        {"1lL", "invalid suffix \"lL\" on integer constant"},
        {"1lul", "invalid suffix \"lul\" on integer constant"},
        {"1uu", "invalid suffix \"uu\" on integer constant"},
        {"1.0f32", "invalid suffix \"f32\" on floating constant"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(classify(c.spelling), CPP_N_INVALID) << c.spelling;
        EXPECT_EQ(reported(), "3: " + std::string(c.diagnostic) + "\n") << c.spelling;
    }
}

TEST_F(Number, Suffixes)
{
    c_language();
    // The suffix helpers are called on bare suffixes, where 0 means the suffix is refused.
    reader->settings.ext_numeric_suffixes = 1;
    struct {
        const char *suffix;
        bool floating;
        uint32_t kind;
    } cases[] = {
        {"", false, CPP_N_SMALL},
        {"LL", false, CPP_N_LARGE},
        {"lL", false, 0},
        {"uLLi", false, CPP_N_UNSIGNED | CPP_N_LARGE | CPP_N_IMAGINARY},
        {"lll", false, 0},
        {"f32", true, CPP_N_FLOATN | (32u << CPP_FLOATN_SHIFT)},
        {"f64x", true, CPP_N_FLOATNX | (64u << CPP_FLOATN_SHIFT)},
        {"f16", true, CPP_N_FLOATN | (16u << CPP_FLOATN_SHIFT)},
        {"f96", true, 0},
        {"f48", true, 0},
        {"f16x", true, 0},
        {"f999", true, 0},
        {"fl", true, 0},
        {"if", true, CPP_N_IMAGINARY | CPP_N_SMALL},
        {"ii", true, 0},
        {"w", true, CPP_N_MD_W},
        {"Q", true, CPP_N_MD_Q},
        {"dl", true, CPP_N_DFLOAT | CPP_N_LARGE},
        {"dq", true, 0},
        {"k", true, CPP_N_ACCUM},
        {"uk", true, CPP_N_ACCUM | CPP_N_UNSIGNED},
        {"ULLR", true, CPP_N_FRACT | CPP_N_UNSIGNED | CPP_N_LARGE},
        {"hk", true, CPP_N_ACCUM | CPP_N_SMALL},
        {"lLk", true, 0},
        {"", true, CPP_N_DEFAULT},
    };
    for (const auto &c : cases) {
        const unsigned char *s = reinterpret_cast<const unsigned char *>(c.suffix);
        size_t n = strlen(c.suffix);
        uint32_t kind =
            c.floating ? cpp_float_suffix_kind(reader, s, n) : cpp_int_suffix_kind(reader, s, n);
        EXPECT_EQ(kind, c.kind) << c.suffix;
    }
    // With extended suffixes off, w and i are refused as well.
    reader->settings.ext_numeric_suffixes = 0;
    EXPECT_EQ(cpp_float_suffix_kind(reader, reinterpret_cast<const unsigned char *>("w"), 1), 0u);
    EXPECT_EQ(cpp_int_suffix_kind(reader, reinterpret_cast<const unsigned char *>("i"), 1), 0u);
}

TEST_F(Number, ImaginaryAndUserDefinedSuffixes)
{
    reader->settings.ext_numeric_suffixes = 1;
    reader->settings.user_literals = 1;
    reader->settings.language = 18;
    std::string suffix;
    // In the C++ setting with user literals on, i and f32 count as user-defined suffixes: integers
    // get unsigned and large, floats get large, and the suffix text is returned.
    EXPECT_EQ(classify("1i", &suffix),
              CPP_N_INTEGER | CPP_N_UNSIGNED | CPP_N_LARGE | CPP_N_USERDEF | CPP_N_DECIMAL);
    EXPECT_EQ(suffix, "i");
    EXPECT_EQ(classify("1.0f32", &suffix),
              CPP_N_FLOATING | CPP_N_LARGE | CPP_N_USERDEF | CPP_N_DECIMAL);
    EXPECT_EQ(suffix, "f32");
    EXPECT_EQ(classify("1.0_km", &suffix),
              CPP_N_FLOATING | CPP_N_LARGE | CPP_N_USERDEF | CPP_N_DECIMAL);
    // A standard suffix such as u is not user-defined, so no suffix is returned.
    EXPECT_EQ(classify("12u", &suffix) & CPP_N_USERDEF, 0u);
    EXPECT_EQ(suffix, "(none)");
    reader->settings.warn_long_long = 1;
    // A user-defined suffix does not trigger the long long warning.
    classify("1_km");
    EXPECT_EQ(reported(), "") << "a user-defined suffix is not long long";

    c_language();
    reader->settings.user_literals = 0;
    // In C without user literals, the same spellings give an imaginary integer and a FLOATN of
    // width 32; r and k give fixed-point kinds, and 010k stays decimal.
    EXPECT_EQ(classify("1i"), CPP_N_INTEGER | CPP_N_SMALL | CPP_N_IMAGINARY | CPP_N_DECIMAL);
    EXPECT_EQ(classify("1.0f32"),
              CPP_N_FLOATING | CPP_N_FLOATN | (32u << CPP_FLOATN_SHIFT) | CPP_N_DECIMAL);
    EXPECT_EQ(classify("2r"), CPP_N_FLOATING | CPP_N_FRACT | CPP_N_DECIMAL);
    EXPECT_EQ(classify("010k"), CPP_N_FLOATING | CPP_N_ACCUM | CPP_N_DECIMAL);
    EXPECT_EQ(reported(), "");
}

TEST_F(Number, LanguageDiagnostics)
{
    // In pedantic C each extension is still accepted but gets one report with the wording shown.
    c_language();
    reader->settings.pedantic = 1;
    reader->settings.ext_numeric_suffixes = 1;
    struct {
        const char *spelling;
        const char *diagnostics;
    } cases[] = {
        {"0x1p1", "2: use of C99 hexadecimal floating constant\n"},
        {"1.0d", "2: suffix for double constant is a ORV extension\n"},
        {"1.0dd", "2: decimal float constants are a C2X feature\n"},
        {"1k", "2: fixed-point constants are a ORV extension\n"},
        {"1.0k", "2: fixed-point constants are a ORV extension\n"},
        {"1i", "2: imaginary constants are a ORV extension\n"},
        {"0b1", "2: binary constants are a ORV extension\n"},
    };
    for (const auto &c : cases) {
        EXPECT_NE(classify(c.spelling), CPP_N_INVALID) << c.spelling;
        EXPECT_EQ(reported(), c.diagnostics) << c.spelling;
    }
    reader->settings.pedantic = 0;
    reader->settings.warn_long_long = 1;
    classify("1LL");
    // The long long warning changes its prefix when c99_mode is cleared.
    EXPECT_EQ(reported(), "0: use of C99 long long integer constant\n");
    reader->settings.c99_mode = 0;
    classify("1LL");
    EXPECT_EQ(reported(), "2: use of C99 long long integer constant\n");
    reader->settings.warn_long_long = 0;
    reader->settings.warn_traditional = 1;
    classify("1u");
    classify("1.0f");
    // Traditional C warnings name each suffix it does not accept, one report per suffix.
    EXPECT_EQ(reported(), "0: traditional C rejects the \"u\" suffix\n"
                          "0: traditional C rejects the \"f\" suffix\n");
    reader->settings.warn_traditional = 0;
    reader->settings.warn_c11_c2x = 1;
    classify("1.0dd");
    EXPECT_EQ(reported(), "0: decimal float constants are a C2X feature\n");

    reader->settings.cxx_mode = 1;
    reader->settings.pedantic = 1;
    classify("0b1");
    classify("0x1p1");
    // In pedantic C++ binary constants and hex floats get C++-specific wording.
    EXPECT_EQ(reported(), "2: binary constants are a C++14 feature or ORV extension\n"
                          "2: use of C++17 hexadecimal floating constant\n");
}

TEST_F(Number, IntegerValuesAtThePrecision)
{
    reader->settings.precision = 64;
    // At 64 bits 2^64-1 fits only unsigned, so the decimal spelling becomes unsigned with a
    // report; ten times that value overflows.
    pp_number v = value("18446744073709551615");
    EXPECT_EQ(v.low, ~uint64_t(0));
    EXPECT_TRUE(v.is_unsigned);
    EXPECT_FALSE(v.overflow);
    EXPECT_EQ(reported(), "2: integer constant is so large that it is unsigned\n");
    v = value("184467440737095516150");
    EXPECT_TRUE(v.overflow);
    EXPECT_EQ(reported(), "2: integer constant is too large for its type\n");
    // The same value in hex becomes unsigned without a report.
    v = value("0xFFFFFFFFFFFFFFFF");
    EXPECT_TRUE(v.is_unsigned);
    EXPECT_EQ(reported(), "") << "only decimal numbers warn";
    // 2^63-1 fits signed, so it stays signed.
    EXPECT_EQ(value("9223372036854775807").is_unsigned, false);

    reader->settings.precision = 32;
    reader->settings.c99_mode = 0;
    // At 32 bits the limits move: 4294967295 becomes unsigned, and 4294967296 and a binary
    // spelling of more than 32 ones are too large.
    v = value("4294967295");
    EXPECT_EQ(v.low, 0xFFFFFFFFu);
    EXPECT_EQ(reported(), "0: integer constant is so large that it is unsigned\n");
    value("4294967296");
    EXPECT_EQ(reported(), "2: integer constant is too large for its type\n");
    value("0b111111111111111111111111111111111");
    EXPECT_EQ(reported(), "2: integer constant is too large for its type\n");

    reader->settings.precision = 128;
    // At 128 bits values span both halves: 2^128-1 fills both, and 0x123456789ABCDEF0123 splits
    // into 0x123 and 0x456789ABCDEF0123.
    v = value("340282366920938463463374607431768211455");
    EXPECT_EQ(v.high, ~uint64_t(0));
    EXPECT_EQ(v.low, ~uint64_t(0));
    EXPECT_EQ(reported(), "0: integer constant is so large that it is unsigned\n");
    v = value("0x123456789ABCDEF0123");
    EXPECT_EQ(v.high, 0x123u);
    EXPECT_EQ(v.low, 0x456789ABCDEF0123u);
}

TEST(UserDefinedKinds, MapBothWays)
{
    // Plain and _USERDEF kinds map both ways; a string kind given to the char mapping comes back
    // unchanged.
    EXPECT_EQ(userdef_string_base_kind(TOKEN_WSTRING_USERDEF), TOKEN_WSTRING);
    EXPECT_EQ(userdef_string_kind(TOKEN_UTF8STRING), TOKEN_UTF8STRING_USERDEF);
    EXPECT_EQ(userdef_char_base_kind(TOKEN_CHAR32_USERDEF), TOKEN_CHAR32);
    EXPECT_EQ(userdef_char_kind(TOKEN_CHAR), TOKEN_CHAR_USERDEF);
    EXPECT_EQ(userdef_char_kind(TOKEN_STRING), TOKEN_STRING);
    EXPECT_TRUE(is_userdef_string_kind(TOKEN_STRING_USERDEF));
    EXPECT_FALSE(is_userdef_string_kind(TOKEN_CHAR_USERDEF));
    EXPECT_TRUE(is_userdef_char_kind(TOKEN_UTF8CHAR_USERDEF));
    auto suffix = [](const char *text) {
        const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
        // The suffix is the text after the literal's closing quote; a double quote inside single
        // quotes does not end the literal, and text with no quote gives an empty suffix.
        return std::string(reinterpret_cast<const char *>(cpp_userdef_suffix(t)));
    };
    EXPECT_EQ(suffix("u8\"a\"\"b\"_x"), "_x");
    EXPECT_EQ(suffix("'\"'_c"), "_c");
    EXPECT_EQ(suffix("abc"), "");
    EXPECT_EQ(suffix(""), "");
}
