/*
 * Checks how command-line words are decoded into parsed options under a class and language mask.
 * The fixture stores the words as owned strings and builds a null-terminated argv over them. It
 * then calls decode_cmdline_option for a single option or decode_argument_vector for a whole line.
 * The cases cover negative forms and long spellings rewritten to canonical ones, joined, separate
 * and optional arguments, integer and size parsing with saturation, enumerated values, and error
 * bits. They also cover withdrawn and ignored options, pruning of overridden options, and
 * generated options. The option obstack is started once per suite, before any decoding.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "options/option_decode.h"

using namespace orv;

namespace {

// DRIVER is the driver class alone, while the language masks add one language bit to the common
// and target classes. This is why a target option such as -msse gets the wrong-language bit only
// under DRIVER.
constexpr uint32_t DRIVER = OPTCLASS_DRIVER;
constexpr uint32_t CXX = (1u << 5) | OPTCLASS_COMMON | OPTCLASS_TARGET;
constexpr uint32_t FORTRAN = (1u << 7) | OPTCLASS_COMMON | OPTCLASS_TARGET;

class Decode : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!option_obstack_started())
            start_option_obstack();
    }

    // Decodes the option at the front of WORDS.
    parsed_option one(std::vector<std::string> words, uint32_t mask, uint32_t *consumed = nullptr)
    {
        // The words are moved into a member so that the char pointers in argv_ stay valid after
        // one returns, until the next decode replaces them.
        storage_ = std::move(words);
        argv_.clear();
        for (std::string &w : storage_)
            argv_.push_back(w.data());
        // The null element ends the vector; a trailing -o finds nothing after it and gets the
        // missing-argument bit.
        argv_.push_back(nullptr);
        parsed_option out;
        // n counts the elements used: 1 for a bare or joined option, 2 when a separate argument
        // follows.
        uint32_t n = decode_cmdline_option(argv_.data(), mask, &out);
        if (consumed != nullptr)
            *consumed = n;
        return out;
    }

    // Decodes a whole command line (element 0 is the program name).
    std::vector<parsed_option> line(std::vector<std::string> words, uint32_t mask)
    {
        storage_ = std::move(words);
        argv_.clear();
        for (std::string &w : storage_)
            argv_.push_back(w.data());
        argv_.push_back(nullptr);
        parsed_option *decoded;
        uint32_t count;
        // The count includes element 0, which comes back as an OPTION_PROGRAM_NAME entry.
        decode_argument_vector(int(storage_.size()), argv_.data(), mask, &decoded, &count);
        // The decoded array is copied and then freed here, so the returned vector owns its
        // entries.
        std::vector<parsed_option> result(decoded, decoded + count);
        std::free(decoded);
        return result;
    }

    static std::string text(uint32_t code)
    {
        // Codes at or past option_count have no table entry, so they print as "code N" instead of
        // being looked up in the table.
        return code < option_count ? option_text(&option_table[code])
                                   : "code " + std::to_string(code);
    }

    std::vector<std::string> storage_;
    std::vector<char *> argv_;
};

}  // namespace

// A negated spelling keeps the positive option with value 0, and long "--" spellings map to their
// short forms. For example, "--machine" "no-sse" consumes 2 words and decodes to -msse with value
// 0 and canonical "-mno-sse".
TEST_F(Decode, NegativeFormsAndRewrites)
{
    struct {
        std::vector<std::string> words;
        uint32_t mask;
        const char *option;
        int64_t value;
        uint32_t consumed;
        const char *canonical;
    } cases[] = {
        {{"-fno-diagnostics-show-caret"},
         CXX,
         "-fdiagnostics-show-caret",
         0,
         1,
         "-fno-diagnostics-show-caret"},
        {{"--machine", "no-sse"}, CXX, "-msse", 0, 2, "-mno-sse"},
        {{"--machine", "sse"}, CXX, "-msse", 1, 2, "-msse"},
        {{"--machine-sse2"}, CXX, "-msse2", 1, 1, "-msse2"},
        {{"--machine=no-sse2"}, CXX, "-msse2", 0, 1, "-mno-sse2"},
        {{"--machine", "arch=core2"}, CXX, "-march=", 1, 2, "-march=core2"},
        {{"--machine-tune=generic"}, CXX, "-mtune=", 1, 1, "-mtune=generic"},
        {{"-fno-builtin-memcpy"}, CXX, "-fbuiltin-", 0, 1, "-fno-builtin-memcpy"},
        {{"-Wno-error=unused"}, CXX, "-Werror=", 0, 1, "-Wno-error=unused"},
        {{"--std", "c99"}, CXX, "-std=c99", 1, 2, "-std=c99"},
        {{"--std=c++17"}, CXX, "-std=c++17", 1, 1, "-std=c++17"},
        {{"--warn-all"}, CXX, "-Wall", 1, 1, "-Wall"},
        {{"--warn-no-all"}, CXX, "-Wall", 0, 1, "-Wno-all"},
        {{"--no-exceptions"}, CXX, "-fexceptions", 0, 1, "-fno-exceptions"},
        {{"--optimize=2"}, CXX, "-O", 1, 1, "-O2"},
        {{"-Wno-unused"}, CXX, "-Wunused", 0, 1, "-Wno-unused"},
        {{"-O"}, CXX, "-O", 1, 1, "-O"},
    };
    for (auto &c : cases) {
        uint32_t consumed = 0;
        parsed_option p = one(c.words, c.mask, &consumed);
        std::string where = c.words[0];
        EXPECT_EQ(text(p.code), c.option) << where;
        EXPECT_EQ(p.value, c.value) << where;
        EXPECT_EQ(consumed, c.consumed) << where;
        EXPECT_STREQ(p.canonical[0], c.canonical) << where;
        // Any error bit other than wrong language makes the case fail.
        EXPECT_EQ(p.errors & ~OPTERR_WRONG_LANGUAGE, 0u) << where;
    }
}

TEST_F(Decode, UnknownAndNegativeFormErrors)
{
    // A bare "--warn-" is unknown but has no error bits, and the whole word is kept as its
    // argument.
    parsed_option p = one({"--warn-"}, CXX);
    EXPECT_EQ(p.code, OPTION_UNKNOWN);
    EXPECT_STREQ(p.argument, "--warn-");
    EXPECT_EQ(p.errors, 0u);

    // Under the driver mask, negating this enumerated option with a value gives the negative-form
    // error and value 0, while the word is kept as the argument.
    p = one({"-fno-diagnostics-color=always"}, DRIVER);
    EXPECT_EQ(p.code, OPTION_UNKNOWN);
    EXPECT_EQ(p.errors, OPTERR_NEGATIVE_FORM);
    EXPECT_EQ(p.value, 0);
    EXPECT_STREQ(p.argument, "-fno-diagnostics-color=always");

    // -fno-help: "-fhelp" with value 0, handed on to "--help".
    p = one({"-fno-help"}, DRIVER);
    EXPECT_EQ(text(p.code), "--help");
    EXPECT_EQ(p.value, 0);

    // An unknown word keeps itself as its canonical spelling.
    p = one({"-Wfoo-bar-baz"}, CXX);
    EXPECT_EQ(p.code, OPTION_UNKNOWN);
    EXPECT_STREQ(p.canonical[0], "-Wfoo-bar-baz");

    // A spelling that is itself a negative cannot be negated again.
    p = one({"-Wno-no-vla-larger-than"}, CXX);
    EXPECT_EQ(p.code, OPTION_UNKNOWN);
    EXPECT_EQ(p.errors, OPTERR_NEGATIVE_FORM);
    p = one({"-mno-no-red-zone"}, CXX);
    EXPECT_EQ(p.errors, OPTERR_NEGATIVE_FORM);
}

TEST_F(Decode, JoinedAndSeparateArguments)
{
    uint32_t consumed = 0;
    // When the separate argument is missing, the option still consumes its own element.
    parsed_option p = one({"-o"}, DRIVER, &consumed);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(p.errors, OPTERR_MISSING_ARGUMENT);

    for (auto words :
         {std::vector<std::string>{"-ofile"}, std::vector<std::string>{"-o", "file"}}) {
        p = one(words, DRIVER, &consumed);
        EXPECT_EQ(text(p.code), "-o");
        // The joined and separate forms give the same two canonical words, "-o" and "file". The
        // element count follows the input: 1 for "-ofile" and 2 for "-o" "file".
        EXPECT_EQ(p.canonical_count, 2u);
        EXPECT_STREQ(p.canonical[0], "-o");
        EXPECT_STREQ(p.canonical[1], "file");
        EXPECT_EQ(consumed, words.size());
    }

    // "--completion=" accepts an empty prefix.
    p = one({"--completion="}, DRIVER, &consumed);
    EXPECT_EQ(text(p.code), "--completion=");
    EXPECT_EQ(p.errors, 0u);
    EXPECT_STREQ(p.argument, "");

    // An empty separate argument is an argument, shown as "".
    p = one({"-x", ""}, DRIVER, &consumed);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(p.errors, 0u);
    EXPECT_STREQ(p.argument, "");
    // The original text shows the empty argument as a pair of quotes after a space.
    EXPECT_STREQ(p.original_text, "-x \"\"");

    // Separate-only options take the next element, whatever it looks like.
    p = one({"-Xlinker", "-lm"}, DRIVER, &consumed);
    EXPECT_EQ(consumed, 2u);
    EXPECT_STREQ(p.argument, "-lm");
    p = one({"-MF", "deps.d"}, DRIVER, &consumed);
    EXPECT_EQ(consumed, 2u);
    // -MF still takes its separate argument under the driver mask, but the result carries the
    // wrong-language bit.
    EXPECT_EQ(p.errors, OPTERR_WRONG_LANGUAGE);

    // "-MD" has no separate argument under the driver's mask.
    p = one({"-MD", "file.d"}, DRIVER, &consumed);
    // Under DRIVER, "-MD" consumes only itself and leaves "file.d" for the next decode; under CXX
    // it takes "file.d" as its argument.
    EXPECT_EQ(consumed, 1u);
    p = one({"-MD", "file.d"}, CXX, &consumed);
    EXPECT_EQ(consumed, 2u);

    // Aliases: "--output" FILE stands for "-o" FILE; with arguments of their own.
    p = one({"--output", "a.out"}, DRIVER, &consumed);
    EXPECT_EQ(text(p.code), "-o");
    EXPECT_STREQ(p.argument, "a.out");
    EXPECT_EQ(consumed, 2u);
    // The negative form without a value is an alias for the enumerated option: it gets value 0,
    // argument "never" and a joined canonical spelling.
    p = one({"-fno-diagnostics-color"}, DRIVER);
    EXPECT_EQ(text(p.code), "-fdiagnostics-color=");
    EXPECT_EQ(p.value, 0);
    EXPECT_STREQ(p.argument, "never");
    EXPECT_STREQ(p.canonical[0], "-fdiagnostics-color=never");
}

TEST_F(Decode, IntegerAndSizeArguments)
{
    parsed_option p = one({"-Walloc-size-larger-than=2MiB"}, CXX);
    // 2MiB is 2 × 2^20 = 2097152. Lowercase "mb" and a hex number, where size suffixes are
    // allowed, both give the bad-integer bit.
    EXPECT_EQ(p.value, 2097152);
    EXPECT_EQ(p.errors, 0u);
    p = one({"-Walloc-size-larger-than=2mb"}, CXX);
    EXPECT_EQ(p.errors, OPTERR_BAD_INTEGER);
    p = one({"-Walloc-size-larger-than=0x10"}, CXX);
    EXPECT_EQ(p.errors, OPTERR_BAD_INTEGER);
    p = one({"-Wno-alloc-size-larger-than"}, CXX);
    EXPECT_EQ(text(p.code), "-Walloc-size-larger-than=");
    // The negative form sets the limit to the saturated maximum, which reads as -1 in the signed
    // value field.
    EXPECT_EQ(p.value, -1);  // 18446744073709551615EiB saturates
    EXPECT_EQ(p.errors, 0u);

    // Without size suffixes, hexadecimal is accepted, so 0x10 gives 16.
    p = one({"-fmax-errors=0x10"}, DRIVER);
    EXPECT_EQ(p.value, 16);
    // Integers too large for a 32-bit variable saturate at its maximum.
    struct {
        const char *word;
        int64_t value;
    } saturating[] = {
        {"-fmax-errors=2147483647", INT32_MAX},
        {"-fmax-errors=2147483648", INT32_MAX},
        {"-fmax-errors=4294967296", INT32_MAX},
        {"-fmax-errors=99999999999999999999999", INT32_MAX},
    };
    for (const auto &c : saturating) {
        p = one({c.word}, CXX);
        EXPECT_EQ(p.errors, 0u) << c.word;
        EXPECT_EQ(p.value, c.value) << c.word;
    }
    // These options have value ranges: 4294967296 and a branch cost of 9 get the out-of-range bit,
    // while 5 does not.
    p = one({"--param=ssp-buffer-size=4294967296"}, CXX);
    EXPECT_EQ(p.errors & OPTERR_OUT_OF_RANGE, OPTERR_OUT_OF_RANGE);
    p = one({"-mbranch-cost=9"}, CXX);
    EXPECT_EQ(p.errors & OPTERR_OUT_OF_RANGE, OPTERR_OUT_OF_RANGE);
    p = one({"-mbranch-cost=5"}, CXX);
    EXPECT_EQ(p.errors & OPTERR_OUT_OF_RANGE, 0u);
    // A non-numeric argument to -Wformat= gets the bad-integer bit.
    p = one({"-Wformat=x"}, CXX);
    EXPECT_EQ(p.errors & OPTERR_BAD_INTEGER, OPTERR_BAD_INTEGER);
}

// Failure returns -1 with EINVAL, and so does a leading minus. A leading zero is read as decimal,
// so "010" is 10. Values past 64 bits saturate to -1 with error 0: "16EiB" is 2^64, one past the
// largest value, while 15EiB still fits and reads as a negative int64_t. Unit case is checked:
// "KB" and "KIB" are 1024, "kB" is 1000, "3gib" is accepted, but "kb" and "mb" are rejected.
TEST(ParseIntegerArgument, UnitsAndLimits)
{
    struct {
        const char *text;
        bool suffixes;
        int64_t value;
        int error;
    } cases[] = {
        {"0", false, 0, 0},
        {"42", false, 42, 0},
        {"0x10", false, 16, 0},
        {"010", false, 10, 0},
        {"017x", false, -1, EINVAL},
        {"x1", false, -1, EINVAL},
        {"-1", false, -1, EINVAL},
        {"18446744073709551615", false, -1, 0},
        {"99999999999999999999", false, -1, 0},
        {"1kB", true, 1000, 0},
        {"1KB", true, 1024, 0},
        {"1kb", true, -1, EINVAL},
        {"1KIB", true, 1024, 0},
        {"1MB", true, 1000000, 0},
        {"1mb", true, -1, EINVAL},
        {"3gib", true, 3LL << 30, 0},
        {"1EiB", true, 1LL << 60, 0},
        {"16EiB", true, -1, 0},
        {"15EiB", true, int64_t(15ULL << 60), 0},
        {"18446744073709551615EiB", true, -1, 0},
        {"0x10", true, -1, EINVAL},
        {"5 kB", true, -1, EINVAL},
    };
    for (auto &c : cases) {
        // The error is preset to a nonzero value, so each case also shows that error is written,
        // with 0 on success.
        int error = 12345;
        EXPECT_EQ(parse_integer_argument(c.text, &error, c.suffixes), c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(Decode, EnumeratedArguments)
{
    parsed_option p = one({"-fdiagnostics-color=auto"}, DRIVER);
    EXPECT_EQ(p.value, 2);
    // Matching is case-sensitive for -fdiagnostics-color=, yet -finit-real= accepts "NaN" and
    // stores "nan" as the argument.
    p = one({"-fdiagnostics-color=AUTO"}, DRIVER);
    EXPECT_EQ(p.errors, OPTERR_BAD_ENUM_VALUE);
    p = one({"-finit-real=NaN"}, DRIVER);
    EXPECT_EQ(p.value, 2);
    EXPECT_STREQ(p.argument, "nan");
    // The "sse,387" spelling of -mfpmath= decodes to value 3.
    p = one({"-mfpmath=sse,387"}, CXX);
    EXPECT_EQ(p.value, 3);
    p = one({"-ffp-contract=on"}, CXX);
    EXPECT_EQ(p.value, 0);
}

TEST_F(Decode, OptionalArgumentsAndListOptions)
{
    // "--optimize" and "--debug" stand alone: the next element stays an input.
    uint32_t consumed = 0;
    parsed_option p = one({"--optimize", "x.c"}, CXX, &consumed);
    EXPECT_EQ(text(p.code), "-O");
    EXPECT_EQ(consumed, 1u);
    // The optional argument is left empty when the option stands alone.
    EXPECT_STREQ(p.argument, "");
    p = one({"--debug", "x.c"}, DRIVER, &consumed);
    EXPECT_EQ(text(p.code), "-g");
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(p.errors, 0u);

    // "-Wl," with an empty list is one empty piece, not a missing argument.
    p = one({"-Wl,", "x.o"}, DRIVER, &consumed);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(p.errors, 0u);
    EXPECT_STREQ(p.argument, "");
    // Empty pieces inside a list are kept as written in the argument.
    p = one({"-Wa,-a,,-b"}, DRIVER);
    EXPECT_STREQ(p.argument, "-a,,-b");

    // These enumerated options have no negative form.
    for (const char *option : {"-fno-vect-cost-model=cheap", "-fno-reorder-blocks-algorithm=stc"}) {
        p = one({option}, CXX);
        EXPECT_EQ(p.code, OPTION_UNKNOWN) << option;
        EXPECT_EQ(p.errors, OPTERR_NEGATIVE_FORM) << option;
    }
    // while the sanitizer lists have one.
    p = one({"-fno-sanitize=all"}, DRIVER);
    EXPECT_EQ(text(p.code), "-fsanitize=");
    EXPECT_EQ(p.value, 0);
    // The canonical spelling keeps the "no-" form of the sanitizer list.
    EXPECT_STREQ(p.canonical[0], "-fno-sanitize=all");
}

TEST_F(Decode, LanguageCheck)
{
    // A list after -Werror= is accepted under CXX. Under FORTRAN, naming a warning of another
    // language gives the wrong-language bit.
    parsed_option p = one({"-Werror=foo,bar"}, CXX);
    EXPECT_EQ(p.errors, 0u);
    p = one({"-Werror=c++-compat"}, FORTRAN);  // Fortran knows no "-Wc++-compat"
    EXPECT_EQ(p.errors, OPTERR_WRONG_LANGUAGE);
    p = one({"-Werror=c++-compat"}, CXX);
    EXPECT_EQ(p.errors, 0u);
    // -c belongs to the driver, while -msse is a target option outside the driver-only mask.
    p = one({"-c"}, DRIVER);
    EXPECT_EQ(p.errors, 0u);
    p = one({"-msse"}, DRIVER);
    EXPECT_EQ(p.errors, OPTERR_WRONG_LANGUAGE);
}

TEST_F(Decode, WithdrawnAndUnsupported)
{
    // A withdrawn option keeps the value of its spelling, 1 here and 0 for the "no-" form, and
    // leaves one null canonical word.
    parsed_option p = one({"-fcheck-pointer-bounds"}, CXX);
    EXPECT_EQ(p.code, OPTION_WITHDRAWN);
    EXPECT_EQ(p.value, 1);
    EXPECT_EQ(p.canonical[0], nullptr);
    EXPECT_EQ(p.canonical_count, 1u);
    p = one({"-fno-mudflap"}, CXX);
    EXPECT_EQ(p.code, OPTION_WITHDRAWN);
    EXPECT_EQ(p.value, 0);
    // Ignored options get their own code, while -fkeep-inline-dllexport decodes with the
    // unsupported bit set, possibly alongside other bits.
    p = one({"-fstrength-reduce"}, CXX);
    EXPECT_EQ(p.code, OPTION_IGNORED);
    p = one({"-fkeep-inline-dllexport"}, CXX);
    EXPECT_EQ(p.errors & OPTERR_UNSUPPORTED, OPTERR_UNSUPPORTED);
}

TEST_F(Decode, ArgumentVectorAndPruning)
{
    // The two -fdiagnostics-color= options leave a single entry, placed before -c, so four entries
    // remain including the program name and the input file.
    auto d = line(
        {"orv++", "-fdiagnostics-color=never", "-c", "-fdiagnostics-color=always", "x.cc"}, DRIVER);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].code, OPTION_PROGRAM_NAME);
    EXPECT_EQ(text(d[1].code), "-fdiagnostics-color=");
    EXPECT_EQ(d[1].value, 1);
    EXPECT_EQ(text(d[2].code), "-c");
    EXPECT_EQ(d[3].code, OPTION_INPUT_FILE);

    // -m64 overrides -m32, leaving one entry that still carries the wrong-language bit under
    // DRIVER.
    d = line({"orv++", "-m32", "-m64"}, DRIVER);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(text(d[1].code), "-m64");
    EXPECT_EQ(d[1].errors, OPTERR_WRONG_LANGUAGE);

    // -O1 and -O2 are both kept, so there are three entries.
    d = line({"orv++", "-O1", "-O2"}, CXX);
    EXPECT_EQ(d.size(), 3u);

    // Three alternating exception options collapse into one entry, which takes the last value, 1.
    d = line({"orv++", "-fexceptions", "-fno-exceptions", "-fexceptions"}, CXX);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].value, 1);

    // -fPIE replaces the earlier -fpic.
    d = line({"orv++", "-fpic", "-fPIE"}, CXX);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(text(d[1].code), "-fPIE");

    // --param takes the next word as its argument and decodes its value, 10. "-" and an empty word
    // both become input files.
    d = line({"orv++", "--param", "max-inline-insns-auto=10", "-", ""}, DRIVER);
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(text(d[1].code), "--param=max-inline-insns-auto=");
    EXPECT_EQ(d[1].value, 10);
    EXPECT_EQ(d[2].code, OPTION_INPUT_FILE);
    EXPECT_STREQ(d[2].argument, "-");
    EXPECT_EQ(d[3].code, OPTION_INPUT_FILE);
    EXPECT_STREQ(d[3].argument, "");

    // A line holding only the program name decodes to a single entry.
    d = line({"orv++"}, DRIVER);
    EXPECT_EQ(d.size(), 1u);
}

TEST_F(Decode, GeneratedOptions)
{
    parsed_option p;
    // Generated options get their original text built from the table: a separate argument follows
    // after a space, a joined argument stays one word, and value 0 gives the "no-" spelling.
    generate_option(OPT_x, "c++", 1, DRIVER, &p);
    EXPECT_EQ(p.errors, 0u);
    EXPECT_STREQ(p.original_text, "-x c++");
    generate_option(OPT_l, "m", 1, DRIVER, &p);
    EXPECT_EQ(p.canonical_count, 2u);
    EXPECT_STREQ(p.original_text, "-l m");
    generate_option(OPT_fdiagnostics_color_, "always", 1, DRIVER, &p);
    EXPECT_STREQ(p.original_text, "-fdiagnostics-color=always");
    generate_option(OPT_Wall, nullptr, 0, DRIVER, &p);
    EXPECT_EQ(p.errors, OPTERR_WRONG_LANGUAGE);
    EXPECT_STREQ(p.original_text, "-Wno-all");
    // The input file's name becomes its only canonical word.
    make_input_file_option("a.c", &p);
    EXPECT_EQ(p.code, OPTION_INPUT_FILE);
    EXPECT_STREQ(p.canonical[0], "a.c");
}
