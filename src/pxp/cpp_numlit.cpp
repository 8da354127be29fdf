// Classification and values of preprocessing numbers.

#include "pxp/cpp_numlit.h"

#include <cstring>

#include "pxp/cpp_expand.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/chartab.h"

namespace orv {

// Separators are recognised only when the digit_separators setting is on; otherwise an apostrophe
// ends the digits and becomes part of the suffix.
static bool is_digit_separator(const cpp_session *reader, unsigned char c)
{
    return c == '\'' && reader->settings.digit_separators;
}

// Compares the whole suffix, not a prefix: "il" does not match "i", because the lengths must
// agree.
static bool suffix_is(const unsigned char *s, size_t length, const char *text)
{
    return strlen(text) == length && memcmp(s, text, length) == 0;
}

// Imaginary suffixes that name standard library literals in C++14 on.
static bool is_library_imaginary(const cpp_session *reader, const unsigned char *s, size_t length,
                                 bool floating)
{
    const cpp_settings &st = reader->settings;
    // Outside C++ mode, or with a language value of 14 or below, no suffix is treated as a library
    // imaginary suffix.
    if (!st.cxx_mode || st.language <= 14)
        return false;
    // The "if" form is accepted only for floating constants, so an integer with suffix "if" is not
    // matched here.
    return suffix_is(s, length, "i") || suffix_is(s, length, "il") ||
           (floating && suffix_is(s, length, "if"));
}

// A fixed-point suffix ending in k/K or r/R, or 0.
static uint32_t fixed_point_suffix(const unsigned char *s, size_t length)
{
    // Callers pass a non-empty suffix whose last character is k, K, r or R; anything that is not
    // k/K counts as a fract suffix.
    unsigned char last = s[length - 1];
    uint32_t kind = (last == 'k' || last == 'K') ? CPP_N_ACCUM : CPP_N_FRACT;
    const unsigned char *p = s;
    const unsigned char *end = s + length - 1;
    // A bare "k" or "r" is the default-width form with no sign or size letter.
    if (p == end)
        return kind;
    uint32_t sign = 0;
    if (*p == 'u' || *p == 'U') {
        sign = CPP_N_UNSIGNED;
        p++;
    }
    if (p == end)
        return kind | sign;
    // At most one optional u/U comes first, then a size before the final letter: "h" small, "l"
    // medium, "ll" or "LL" large. For example "ulk" gives ACCUM | UNSIGNED | MEDIUM, while "lLk"
    // fails the equal-letters test and gives 0.
    if (end - p == 1 && (*p == 'h' || *p == 'H'))
        return kind | sign | CPP_N_SMALL;
    if (end - p == 1 && (*p == 'l' || *p == 'L'))
        return kind | sign | CPP_N_MEDIUM;
    if (end - p == 2 && p[0] == p[1] && (*p == 'l' || *p == 'L'))
        return kind | sign | CPP_N_LARGE;
    return 0;
}

uint32_t cpp_float_suffix_kind(cpp_session *reader, const unsigned char *s, size_t length)
{
    const cpp_settings &st = reader->settings;
    // Two-letter decimal-float suffixes "df", "dd" and "dl" need both letters in the same case:
    // "DF" is accepted and "Df" returns 0 rather than falling through to the general scan.
    if (length == 2 && (s[0] == 'd' || s[0] == 'D')) {
        bool upper = s[0] == 'D';
        unsigned char c = s[1];
        uint32_t width = 0;
        if (c == 'f' || c == 'F')
            width = CPP_N_SMALL;
        else if (c == 'd' || c == 'D')
            width = CPP_N_MEDIUM;
        else if (c == 'l' || c == 'L')
            width = CPP_N_LARGE;
        if (width != 0)
            return (char_is_upper(c) == upper) ? CPP_N_DFLOAT | width : 0;
    }
    // A k/k/r/R ending on a floating constant is handed wholly to the fixed-point parser, so such
    // suffixes never reach the letter counting below.
    if (st.ext_numeric_suffixes && length != 0) {
        unsigned char last = s[length - 1];
        if (last == 'k' || last == 'K' || last == 'r' || last == 'R')
            return fixed_point_suffix(s, length);
    }

    // Each suffix letter is counted, and the width letters are later required to total at most
    // one. n keeps the width digits of an fN or fNx suffix.
    unsigned f = 0, d = 0, l = 0, w = 0, q = 0, imaginary = 0, floatn = 0, floatnx = 0;
    unsigned n = 0;
    for (size_t i = 0; i < length; i++) {
        switch (s[i]) {
        case 'f':
        case 'F':
            // In C mode, 'f' followed by a nonzero digit starts an fN or fNx width suffix. In C++
            // mode the same 'f' is a plain float letter, so "f32" fails at the '3'.
            if (!st.cxx_mode && i + 1 < length && s[i + 1] >= '1' && s[i + 1] <= '9') {
                n = 0;
                // Accumulation stops once n reaches 240, so any later digit is left for the
                // switch, where it hits the default case and rejects the suffix. This keeps n
                // small.
                while (i + 1 < length && char_is_digit(s[i + 1]) && n < 240)
                    n = n * 10 + (s[++i] - '0');
                if (i + 1 < length && s[i + 1] == 'x') {
                    floatnx++;
                    i++;
                } else {
                    floatn++;
                }
            } else {
                f++;
            }
            break;
        case 'd':
        case 'D':
            d++;
            break;
        case 'l':
        case 'L':
            l++;
            break;
        case 'w':
        case 'W':
            w++;
            break;
        case 'q':
        case 'Q':
            q++;
            break;
        case 'i':
        case 'I':
        case 'j':
        case 'J':
            imaginary++;
            break;
        default:
            return 0;
        }
    }
    // This rejects combinations such as "fl" (two width letters) or "ii". The n > 240 test catches
    // widths that grew past the accumulation cap.
    if (f + d + l + w + q + floatn + floatnx > 1 || imaginary > 1 || n > 240)
        return 0;
    // fNx widths must be 32, 64 or 128. For example "f64x" passes and "f16x" returns 0.
    if (floatnx != 0 && n != 32 && n != 64 && n != 128)
        return 0;
    // fN widths must be 16 or a multiple of 32 other than 96: "f16", "f32" and "f128" pass, while
    // "f48" and "f96" are rejected.
    if (floatn != 0 && ((n != 16 && n % 32 != 0) || n == 96))
        return 0;
    // Rejecting a library imaginary suffix here leaves it for the user-defined-literal path, so
    // "1.0i" in C++ is handled as a user-defined suffix rather than a builtin imaginary constant.
    if (imaginary != 0 &&
        (!st.ext_numeric_suffixes || is_library_imaginary(reader, s, length, true)))
        return 0;
    if ((w != 0 || q != 0) && !st.ext_numeric_suffixes)
        return 0;
    // When several flags could apply, the first match wins in this order: f, d, l, w, q, fN, fNx.
    // Because of the count check above, at most one of them is ever nonzero.
    uint32_t result = imaginary != 0 ? CPP_N_IMAGINARY : 0;
    if (f != 0)
        return result | CPP_N_SMALL;
    if (d != 0)
        return result | CPP_N_MEDIUM;
    if (l != 0)
        return result | CPP_N_LARGE;
    if (w != 0)
        return result | CPP_N_MD_W;
    if (q != 0)
        return result | CPP_N_MD_Q;
    // The fN width is packed into the kind word above CPP_FLOATN_SHIFT so that callers can recover
    // N.
    if (floatn != 0)
        return result | CPP_N_FLOATN | (n << CPP_FLOATN_SHIFT);
    if (floatnx != 0)
        return result | CPP_N_FLOATNX | (n << CPP_FLOATN_SHIFT);
    return result | CPP_N_DEFAULT;
}

uint32_t cpp_int_suffix_kind(cpp_session *reader, const unsigned char *s, size_t length)
{
    unsigned u = 0, l = 0, imaginary = 0;
    // The suffix is scanned from its end backwards, so when the second l is found at i, s[i + 1]
    // is the l found first.
    for (size_t i = length; i-- > 0;) {
        switch (s[i]) {
        case 'u':
        case 'U':
            u++;
            break;
        case 'i':
        case 'I':
        case 'j':
        case 'J':
            imaginary++;
            break;
        case 'l':
        case 'L':
            l++;
            // Two l's are adjacent and of the same case.
            if (l == 2 && s[i + 1] != s[i])
                return 0;
            break;
        default:
            return 0;
        }
    }
    if (l > 2 || u > 1 || imaginary > 1)
        return 0;
    if (imaginary != 0 &&
        (!reader->settings.ext_numeric_suffixes || is_library_imaginary(reader, s, length, false)))
        return 0;
    // The width comes from the count of l's: none gives SMALL, one gives MEDIUM and two give
    // LARGE. For example "ull" gives UNSIGNED | LARGE.
    return (imaginary != 0 ? CPP_N_IMAGINARY : 0) | (u != 0 ? CPP_N_UNSIGNED : 0) |
           (l == 0   ? CPP_N_SMALL
            : l == 1 ? CPP_N_MEDIUM
                     : CPP_N_LARGE);
}

// A preprocessing number being categorized: STR moves from the number's
// start through its digits to its suffix, which runs to LIMIT.
struct number_scan {
    // The session supplies the settings that decide which suffixes, separators and messages apply.
    cpp_session *reader;
    // Every message produced while scanning is reported at this location.
    location_t location;
    const unsigned char *str;
    const unsigned char *limit;
    // NOT_FLOAT until a decimal point or exponent letter is seen. AFTER_EXPONENT also means the
    // exponent digits still have to be read.
    enum { NOT_FLOAT, AFTER_POINT, AFTER_EXPONENT } float_flag;
    // Starts at 10; the prefix may change it to 8, 16 or 2, and a floating or fixed-point constant
    // can turn 8 back into 10.
    unsigned radix;
    // The largest digit value seen. It is checked against the radix only after the scan, so "09.5"
    // is accepted as decimal while "09" is reported as an invalid octal digit.
    unsigned max_digit;
    // Only needed by hexadecimal floating constants, which need at least one digit.
    bool seen_digit;
    // True when the last character consumed was a separator; used to reject adjacent and trailing
    // separators.
    bool seen_separator;
};

// Reports an error at the number and returns the step's failure: false, or
// CPP_N_INVALID.
#define NUMBER_ERROR(...)                                                                          \
    do {                                                                                           \
        cpp_report_with_line(scan->reader, CPP_DL_ERROR, scan->location, 0, __VA_ARGS__);          \
        return {};                                                                                 \
    } while (0)

// The radix prefix "0", "0x" or "0b".
static bool number_radix_prefix(number_scan *scan)
{
    const unsigned char *&str = scan->str;
    // Without a leading zero the number keeps radix 10 and str stays put.
    if (*str != '0')
        return true;
    scan->radix = 8;
    str++;
    // The x or b is only taken as a prefix when a valid digit follows. Otherwise, as in "0x"
    // alone, radix 8 stands and the letter is left to become the suffix.
    if ((*str == 'x' || *str == 'X') && (str[1] == '.' || char_is_hex_digit(str[1]))) {
        scan->radix = 16;
        str++;
    } else if ((*str == 'b' || *str == 'B') && (str[1] == '0' || str[1] == '1')) {
        scan->radix = 2;
        str++;
    } else if ((*str == 'x' || *str == 'X' || *str == 'b' || *str == 'B') &&
               is_digit_separator(scan->reader, str[1])) {
        NUMBER_ERROR("digit separator after base indicator");
    }
    return true;
}

// The digits, digit separators and decimal point up to the exponent's
// letter (passed) or the suffix.
static bool number_digits(number_scan *scan)
{
    const cpp_session *reader = scan->reader;
    const unsigned char *&str = scan->str;
    for (;;) {
        // str is advanced before c is classified. The final branch steps it back so that str rests
        // on the first suffix character.
        unsigned char c = *str++;
        // Outside radix 16 only decimal digits are taken here, so in an octal or binary number an
        // 'a' begins the suffix. A '9' is accepted for now and caught later by max_digit.
        if (char_is_digit(c) || (char_is_hex_digit(c) && scan->radix == 16)) {
            scan->seen_separator = false;
            scan->seen_digit = true;
            if (hex_digit_value_table[c] > scan->max_digit)
                scan->max_digit = hex_digit_value_table[c];
        } else if (is_digit_separator(reader, c)) {
            if (scan->seen_separator)
                NUMBER_ERROR("adjacent digit separators");
            scan->seen_separator = true;
        } else if (c == '.') {
            if (scan->seen_separator || is_digit_separator(reader, *str))
                NUMBER_ERROR("digit separator adjacent to decimal point");
            if (scan->float_flag != number_scan::NOT_FLOAT)
                NUMBER_ERROR("too many decimal points in number");
            scan->float_flag = number_scan::AFTER_POINT;
        } else if ((scan->radix <= 10 && (c == 'e' || c == 'E')) ||
                   (scan->radix == 16 && (c == 'p' || c == 'P'))) {
            if (scan->seen_separator || is_digit_separator(reader, *str))
                NUMBER_ERROR("digit separator adjacent to exponent");
            scan->float_flag = number_scan::AFTER_EXPONENT;
            // The exponent letter stays consumed; number_exponent reads the sign and digits that
            // follow it.
            break;
        } else {
            str--;
            break;
        }
    }
    // A separator before an exponent is already rejected above, so what remains is a separator
    // trailing the digits. After an exponent the check waits until the exponent digits have been
    // read.
    if (scan->seen_separator && scan->float_flag != number_scan::AFTER_EXPONENT)
        NUMBER_ERROR("digit separator outside digit sequence");
    return true;
}

// A fixed-point constant's kind from its suffix, or 0 when it is none.
static uint32_t number_fixed_point_kind(number_scan *scan)
{
    // str now sits at the suffix, so everything from it up to limit is the suffix text.
    size_t suffix_length = size_t(scan->limit - scan->str);
    // Fixed-point kinds are handled here only for integer-looking decimal, octal or binary digits.
    // A fixed-point suffix after a decimal point or exponent is handled by cpp_float_suffix_kind
    // instead.
    if (scan->float_flag != number_scan::NOT_FLOAT || scan->radix == 16 ||
        !scan->reader->settings.ext_numeric_suffixes || suffix_length == 0)
        return 0;
    unsigned char last = scan->limit[-1];
    if (last != 'k' && last != 'K' && last != 'r' && last != 'R')
        return 0;
    uint32_t result = fixed_point_suffix(scan->str, suffix_length);
    if (result == 0)
        return 0;
    // A fixed-point constant with a leading zero is read as decimal.
    if (scan->radix == 8)
        scan->radix = 10;
    if (scan->reader->settings.pedantic)
        cpp_report_with_line(scan->reader, CPP_DL_PEDWARN, scan->location, 0,
                             "fixed-point constants are a ORV extension");
    // No max_digit check is made on this path. The result is marked floating, so the caller does
    // not go on to the plain integer or float classification.
    return result | CPP_N_FLOATING;
}

// A floating constant's exponent after its letter.
static bool number_exponent(number_scan *scan)
{
    const cpp_session *reader = scan->reader;
    const unsigned char *&str = scan->str;
    // At most one sign is allowed, and it must be followed by a digit.
    if (*str == '+' || *str == '-')
        str++;
    if (!char_is_digit(*str)) {
        if (is_digit_separator(reader, *str))
            NUMBER_ERROR("digit separator adjacent to exponent");
        NUMBER_ERROR("exponent has no digits");
    }
    // Separators may appear among the exponent digits. seen_separator ends up true only if the
    // last character read was a separator, which number_float_kind then rejects.
    do {
        scan->seen_separator = is_digit_separator(reader, *str);
        str++;
    } while (char_is_digit(*str) || is_digit_separator(reader, *str));
    return true;
}

// The messages a floating constant's suffix of kind RESULT gets.
static bool number_check_float_suffix(number_scan *scan, uint32_t result)
{
    cpp_session *reader = scan->reader;
    const cpp_settings &st = reader->settings;
    location_t location = scan->location;
    const unsigned char *str = scan->str;
    size_t suffix_length = size_t(scan->limit - str);
    // Any non-empty suffix gets the traditional-C warning, except while a system macro is being
    // expanded.
    if (suffix_length != 0 && st.warn_traditional && !cpp_expanding_system_macro(reader))
        cpp_report_warning_with_line(reader, CPP_W_TRADITIONAL, location, 0,
                                     "traditional C rejects the \"%.*s\" suffix",
                                     int(suffix_length), str);
    // Exact equality means a bare "d" suffix, with no imaginary part or other flag.
    if (result == CPP_N_MEDIUM && st.pedantic)
        cpp_report_with_line(reader, CPP_DL_PEDWARN, location, 0,
                             "suffix for double constant is a ORV extension");
    // Binary constants never reach this point and octal has already become decimal, so a radix
    // other than 10 here can only be 16.
    if ((result & CPP_N_DFLOAT) && scan->radix != 10)
        NUMBER_ERROR("invalid suffix \"%.*s\" with hexadecimal floating constant",
                     int(suffix_length), str);
    if ((result & (CPP_N_FRACT | CPP_N_ACCUM)) && st.pedantic)
        cpp_report_with_line(reader, CPP_DL_PEDWARN, location, 0,
                             "fixed-point constants are a ORV extension");
    if (result & CPP_N_DFLOAT) {
        if (st.pedantic && !st.decimal_float_constants)
            cpp_report_with_line(reader, CPP_DL_PEDWARN, location, 0,
                                 "decimal float constants are a C2X feature");
        else if (st.warn_c11_c2x > 0)
            cpp_report_warning_with_line(reader, CPP_W_C11_C2X_COMPAT, location, 0,
                                         "decimal float constants are a C2X feature");
    }
    return true;
}

// A floating constant's kind after its digits; a user-defined suffix goes
// to *SUFFIX.
static uint32_t number_float_kind(number_scan *scan, const unsigned char **suffix)
{
    cpp_session *reader = scan->reader;
    const cpp_settings &st = reader->settings;
    // Binary numbers with a point or exponent are an error. Octal ones were already turned into
    // decimal by number_plain_kind.
    if (scan->radix == 2)
        NUMBER_ERROR("invalid prefix \"0b\" for floating constant");
    if (scan->radix == 16 && !scan->seen_digit)
        NUMBER_ERROR("no digits in hexadecimal floating constant");
    if (scan->radix == 16 && st.pedantic && !st.ext_numbers)
        cpp_report_with_line(reader, CPP_DL_PEDWARN, scan->location, 0,
                             st.cxx_mode ? "use of C++17 hexadecimal floating constant"
                                         : "use of C99 hexadecimal floating constant");
    // A hex floating constant must have a p exponent, while a decimal one may end at its point, as
    // in "1.".
    if (scan->float_flag == number_scan::AFTER_EXPONENT) {
        if (!number_exponent(scan))
            return CPP_N_INVALID;
    } else if (scan->radix == 16) {
        NUMBER_ERROR("hexadecimal floating constants require an exponent");
    }
    // This catches a separator left at the end of the exponent digits.
    if (scan->seen_separator)
        NUMBER_ERROR("digit separator outside digit sequence");

    const unsigned char *str = scan->str;
    size_t suffix_length = size_t(scan->limit - str);
    uint32_t result = cpp_float_suffix_kind(reader, str, suffix_length);
    if (result == 0) {
        if (!st.user_literals)
            NUMBER_ERROR("invalid suffix \"%.*s\" on floating constant", int(suffix_length), str);
        // A user-defined suffix is recorded as LARGE | USERDEF, and *SUFFIX is pointed at the
        // suffix text so the caller can look it up.
        result = CPP_N_LARGE | CPP_N_USERDEF;
        if (suffix != nullptr)
            *suffix = str;
    }
    if (!number_check_float_suffix(scan, result))
        return CPP_N_INVALID;
    return result | CPP_N_FLOATING;
}

// An integer constant's kind after its digits; a user-defined suffix goes
// to *SUFFIX.
static uint32_t number_integer_kind(number_scan *scan, const unsigned char **suffix)
{
    cpp_session *reader = scan->reader;
    const cpp_settings &st = reader->settings;
    location_t location = scan->location;
    const unsigned char *str = scan->str;
    size_t suffix_length = size_t(scan->limit - str);
    uint32_t result = cpp_int_suffix_kind(reader, str, suffix_length);
    bool user_defined = result == 0;
    if (user_defined) {
        if (!st.user_literals)
            NUMBER_ERROR("invalid suffix \"%.*s\" on integer constant", int(suffix_length), str);
        // A user-defined integer suffix is recorded as an unsigned, large constant.
        result = CPP_N_UNSIGNED | CPP_N_LARGE | CPP_N_USERDEF;
        if (suffix != nullptr)
            *suffix = str;
    }
    // A user-defined suffix is none of "u", "ll" or an imaginary part.
    bool long_long = !user_defined && (result & CPP_N_WIDTH) == CPP_N_LARGE;
    // The traditional-C warning covers a u or imaginary suffix, and an ll suffix only when
    // long-long warnings are on; in that case it is reported under the long-long option instead.
    if (!user_defined && st.warn_traditional && !cpp_expanding_system_macro(reader)) {
        bool traditional_long_long = long_long && st.warn_long_long;
        if ((result & (CPP_N_UNSIGNED | CPP_N_IMAGINARY)) || traditional_long_long)
            cpp_report_warning_with_line(
                reader, traditional_long_long ? CPP_W_LONG_LONG : CPP_W_TRADITIONAL, location, 0,
                "traditional C rejects the \"%.*s\" suffix", int(suffix_length), str);
    }
    if (long_long && st.warn_long_long) {
        const char *message = st.cxx_mode ? "use of C++11 long long integer constant"
                                          : "use of C99 long long integer constant";
        // In C99 mode long long is only a warning; otherwise it goes through the pedantic
        // reporter.
        if (st.c99_mode)
            cpp_report_warning_with_line(reader, CPP_W_LONG_LONG, location, 0, "%s", message);
        else
            cpp_report_pedantic_with_line(reader, CPP_W_LONG_LONG, location, 0, "%s", message);
    }
    return result | CPP_N_INTEGER;
}

// The kind of a number that is not a fixed-point constant, after its
// digits.
static uint32_t number_plain_kind(number_scan *scan, const unsigned char **suffix)
{
    // A floating constant with a leading zero, such as "017.5", is decimal, so its digits 8 and 9
    // are allowed.
    if (scan->float_flag != number_scan::NOT_FLOAT && scan->radix == 8)
        scan->radix = 10;
    // Only radix 2 or 8 can fail this test, since decimal and hex accept every digit the scan
    // takes. Decimal digits only are scanned in these radices, so '0' + max_digit is always a
    // printable digit.
    if (scan->max_digit >= scan->radix) {
        if (scan->radix == 2)
            NUMBER_ERROR("invalid digit \"%c\" in binary constant", int('0' + scan->max_digit));
        NUMBER_ERROR("invalid digit \"%c\" in octal constant", int('0' + scan->max_digit));
    }
    if (scan->float_flag != number_scan::NOT_FLOAT)
        return number_float_kind(scan, suffix);
    return number_integer_kind(scan, suffix);
}
#undef NUMBER_ERROR

uint32_t cpp_categorize_number(cpp_session *reader, const lexed_token *token,
                               const unsigned char **suffix, location_t location)
{
    const cpp_settings &st = reader->settings;
    // *SUFFIX is cleared first, so it stays null unless a user-defined suffix is found.
    if (suffix != nullptr)
        *suffix = nullptr;
    // A one-character preprocessing number is a single digit, so it is a small decimal integer and
    // no scan is needed.
    if (token->value.literal.length == 1)
        return CPP_N_INTEGER | CPP_N_SMALL | CPP_N_DECIMAL;

    const unsigned char *text = token->value.literal.text;
    // The scan starts at the token's text with radix 10, no point seen, and no digit or separator
    // seen yet.
    number_scan scan = {
        reader, location, text, text + token->value.literal.length, number_scan::NOT_FLOAT, 10,
        0,      false,    false};
    // The prefix and digit steps leave str at the suffix, and both the fixed-point and plain
    // classifications read the suffix from there.
    if (!number_radix_prefix(&scan) || !number_digits(&scan))
        return CPP_N_INVALID;
    uint32_t result = number_fixed_point_kind(&scan);
    if (result == 0)
        result = number_plain_kind(&scan, suffix);
    if (result == CPP_N_INVALID)
        return CPP_N_INVALID;

    if ((result & CPP_N_IMAGINARY) && st.pedantic)
        cpp_report_with_line(reader, CPP_DL_PEDWARN, location, 0,
                             "imaginary constants are a ORV extension");
    if (scan.radix == 2 && !st.binary_constants && st.pedantic)
        cpp_report_with_line(reader, CPP_DL_PEDWARN, location, 0,
                             st.cxx_mode ? "binary constants are a C++14 feature or ORV extension"
                                         : "binary constants are a ORV extension");
    // The radix flag comes last, after any change to radix made during classification, so "017.5"
    // is reported as decimal.
    result |= scan.radix == 10   ? CPP_N_DECIMAL
              : scan.radix == 16 ? CPP_N_HEX
              : scan.radix == 8  ? CPP_N_OCTAL
                                 : CPP_N_BINARY;
    return result;
}

// NUMBER times BASE plus DIGIT in double-word arithmetic, trimmed.
static pp_number append_digit(pp_number number, unsigned digit, unsigned base, unsigned precision)
{
    // Base 10 shares the shift of 3 with base 8: the value is computed as 8x plus 2x.
    unsigned shift = base == 16 ? 4 : base == 2 ? 1 : 3;
    // Any bit shifted out of the top of high counts as overflow.
    bool overflow = (number.high >> (64 - shift)) != 0;
    pp_number result = number;
    result.high = number.high << shift | number.low >> (64 - shift);
    result.low = number.low << shift;
    if (base == 10) {
        // Eight times plus two times.
        uint64_t low2 = number.low << 1;
        uint64_t high2 = number.high << 1 | number.low >> 63;
        result.low += low2;
        uint64_t carry = result.low < low2;
        uint64_t high = result.high + high2;
        overflow |= high < result.high;
        result.high = high + carry;
        overflow |= result.high < high;
    }
    // The digit is added with a carry into high. If high wraps to zero the 128-bit value
    // overflowed.
    result.low += digit;
    if (result.low < digit) {
        result.high++;
        overflow |= result.high == 0;
    }
    pp_number trimmed = cpp_number_trim(result, precision);
    // Bits at or above the precision that trimming had to clear also count as overflow.
    overflow |= trimmed.high != result.high || trimmed.low != result.low;
    trimmed.overflow = overflow;
    return trimmed;
}

pp_number cpp_integer_value(cpp_session *reader, const lexed_token *token, uint32_t type)
{
    const cpp_settings &st = reader->settings;
    const unsigned char *p = token->value.literal.text;
    const unsigned char *end = p + token->value.literal.length;
    // Signedness starts from the kind and may become unsigned below when the value does not fit.
    pp_number result = {0, 0, (type & CPP_N_UNSIGNED) != 0, false};
    if (token->value.literal.length == 1) {
        result.low = *p - '0';
        return result;
    }
    unsigned base = 10;
    // The radix prefix is skipped: one character for octal's "0", and two for "0x" and "0b".
    switch (type & CPP_N_RADIX) {
    case CPP_N_OCTAL:
        base = 8;
        p++;
        break;
    case CPP_N_HEX:
        base = 16;
        p += 2;
        break;
    case CPP_N_BINARY:
        base = 2;
        p += 2;
        break;
    default:
        break;
    }
    // limit is the largest value that fits in the precision, or all ones at 64 bits or more.
    uint64_t limit = st.precision < 64 ? (uint64_t(1) << st.precision) - 1 : ~uint64_t(0);
    // Any low below this new limit can take one more digit without leaving 64 bits or the
    // precision. For precision 32 and base 16: (4294967295 - 15) / 16 + 1 = 268435456, and
    // 268435455 * 16 + 15 = 0xFFFFFFFF.
    limit = (limit - base + 1) / base + 1;
    bool overflow = false;
    for (; p < end; p++) {
        unsigned char c = *p;
        if (is_digit_separator(reader, c))
            continue;
        // Digits end at the first character that is not a digit, which is where the suffix begins.
        // Separators are skipped rather than ending the value.
        if (!(char_is_digit(c) || (base == 16 && char_is_hex_digit(c))))
            break;
        unsigned digit = hex_digit_value_table[c];
        if (result.low < limit) {
            result.low = result.low * base + digit;
        } else {
            result = append_digit(result, digit, base, st.precision);
            overflow |= result.overflow;
            // Once the fast path is left, limit 0 sends every later digit through append_digit,
            // because high may now be nonzero.
            limit = 0;
        }
    }
    // Overflow is reported only for builtin suffixes. A user-defined literal keeps its trimmed
    // value silently.
    if (overflow && !(type & CPP_N_USERDEF)) {
        cpp_report(reader, CPP_DL_PEDWARN, "integer constant is too large for its type");
    } else if (!result.is_unsigned && !(st.traditional && reader->state.in_directive) &&
               !cpp_number_positive(result, st.precision)) {
        if (base == 10)
            cpp_report(reader, st.c99_mode ? CPP_DL_PEDWARN : CPP_DL_WARNING,
                       "integer constant is so large that it is unsigned");
        result.is_unsigned = true;
    }
    result.overflow = overflow;
    return result;
}

token_kind userdef_string_base_kind(token_kind kind)
{
    // The user-defined string kinds follow the same order as the plain ones, so subtracting one
    // constant offset maps each back to its base kind; other kinds pass through unchanged.
    return is_userdef_string_kind(kind) ? token_kind(kind - (TOKEN_STRING_USERDEF - TOKEN_STRING))
                                        : kind;
}

token_kind userdef_string_kind(token_kind kind)
{
    // Only kinds from TOKEN_STRING through TOKEN_UTF8STRING are shifted to their user-defined
    // counterparts; all others are returned as they are.
    return kind >= TOKEN_STRING && kind <= TOKEN_UTF8STRING
               ? token_kind(kind + (TOKEN_STRING_USERDEF - TOKEN_STRING))
               : kind;
}

token_kind userdef_char_base_kind(token_kind kind)
{
    // The same fixed-offset mapping as for strings, applied to character kinds.
    return is_userdef_char_kind(kind) ? token_kind(kind - (TOKEN_CHAR_USERDEF - TOKEN_CHAR)) : kind;
}

token_kind userdef_char_kind(token_kind kind)
{
    return kind >= TOKEN_CHAR && kind <= TOKEN_UTF8CHAR
               ? token_kind(kind + (TOKEN_CHAR_USERDEF - TOKEN_CHAR))
               : kind;
}

bool is_userdef_string_kind(token_kind kind)
{
    return kind >= TOKEN_STRING_USERDEF && kind <= TOKEN_UTF8STRING_USERDEF;
}

bool is_userdef_char_kind(token_kind kind)
{
    return kind >= TOKEN_CHAR_USERDEF && kind <= TOKEN_UTF8CHAR_USERDEF;
}

const unsigned char *cpp_userdef_suffix(const unsigned char *text)
{
    const unsigned char *p = text;
    // The first quote character, either " or ', marks the literal's opening delimiter; any prefix
    // such as u8 comes before it.
    while (*p != 0 && *p != '"' && *p != '\'')
        p++;
    // With no quote at all, the result points at the terminating NUL, that is, an empty suffix.
    if (*p == 0)
        return p;
    // The last occurrence of the opening quote closes the literal even when the body contains that
    // quote, so for u8"ab"_x the result points at "_x".
    const unsigned char *last =
        reinterpret_cast<const unsigned char *>(strrchr(reinterpret_cast<const char *>(p), *p));
    return last + 1;
}

}  // namespace orv
