/*
 * Tests lookup_option's matching of exact, joined and abbreviated names under a class mask, the
 * address of an option's variable, and conversions between enumerated argument words and values.
 * Names are passed without their leading dash; found turns a lookup into the matched row's full
 * spelling or "UNKNOWN".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options/option_enums.h"
#include "options/option_lookup.h"

using namespace orv;

namespace {

std::string found(const char *name, uint32_t mask)
{
    // option_table is indexed by the returned code; OPTION_UNKNOWN is tested first, so no row is
    // read for a failed lookup.
    uint32_t code = lookup_option(name, mask);
    if (code == OPTION_UNKNOWN)
        return "UNKNOWN";
    return option_text(&option_table[code]);
}

constexpr uint32_t DRIVER = OPTCLASS_DRIVER;
constexpr uint32_t CXX = 1u << 5;

}  // namespace

TEST(LookupOption, ExactJoinedAndAbbreviated)
{
    // A name, the mask it is looked up under, and the row spelling expected or "UNKNOWN".
    struct {
        const char *name;
        uint32_t mask;
        const char *expected;
    } cases[] = {
        {"fdiagnostics-color=always", DRIVER, "-fdiagnostics-color="},
        {"Wall", CXX, "-Wall"},
        {"Wallx", CXX, "UNKNOWN"},
        {"-verb", DRIVER, "--verbose"},
        {"-he", DRIVER, "--help"},
        {"-sys", DRIVER, "--sysroot"},
        {"-out", DRIVER, "UNKNOWN"},
        {"-output", DRIVER, "--output"},
        {"-comp", DRIVER, "UNKNOWN"},
        {"-print-file", DRIVER, "--print-file-name"},
        {"-compl", DRIVER, "UNKNOWN"},
        {"-completion", DRIVER, "UNKNOWN"},
        {"-completion=foo", DRIVER, "--completion="},
        {"gno-foo", DRIVER, "UNKNOWN"},
        {"Tbss", DRIVER, "-Tbss"},
        {"Tfoo", DRIVER, "-T"},
        {"gstabs+", DRIVER, "-gstabs+"},
        {"gstabs+3", DRIVER, "-gstabs+"},
        {"O2", CXX, "-O"},
        {"fPIC", CXX, "-fPIC"},
        {"fpic", CXX, "-fpic"},
    };
    // Long options may be abbreviated ("-verb" finds --verbose), but some short prefixes such as
    // "-out" are not matched; joined rows take arguments ("Tfoo" falls back to -T while "Tbss" has
    // its own row); matching is case-sensitive, as fPIC against fpic shows.
    for (const auto &c : cases)
        EXPECT_EQ(found(c.name, c.mask), c.expected) << c.name;
}

TEST(LookupOption, OtherLanguageRowIsReturned)
{
    // "-Wall" is no driver option: found all the same, and its classes miss
    // the driver's mask.
    uint32_t code = lookup_option("Wall", DRIVER);
    ASSERT_NE(code, OPTION_UNKNOWN);
    EXPECT_STREQ(option_text(&option_table[code]), "-Wall");
    EXPECT_EQ(option_table[code].class_flags & DRIVER, 0u);
}

TEST(LookupOption, VariableAddress)
{
    option_values values = default_option_values;
    // An option with no variable of its own gives a null address.
    EXPECT_EQ(option_variable_address(OPT__all_warnings, &values), nullptr);
    // The address points into the values passed in, not into a global.
    EXPECT_EQ(option_variable_address(OPT_o, &values), static_cast<void *>(&values.x_o));
}

TEST(Enumerations, TextAndValue)
{
    const enum_value_entry *color =
        enum_table[option_table[OPT_fdiagnostics_color_].enum_index].values;
    // Starts at -7 so the test can tell that a successful lookup wrote the value.
    int64_t value = -7;
    EXPECT_TRUE(enum_text_to_value(color, "auto", DRIVER, &value));
    EXPECT_EQ(value, 2);
    // Matching of enumeration words is case-sensitive.
    EXPECT_FALSE(enum_text_to_value(color, "AUTO", DRIVER, &value));
    EXPECT_FALSE(enum_text_to_value(color, "Always", DRIVER, &value));

    const enum_value_entry *contract =
        enum_table[option_table[OPT_ffp_contract_].enum_index].values;
    EXPECT_TRUE(enum_text_to_value(contract, "on", 0, &value));
    EXPECT_EQ(value, 0);
    const char *text = nullptr;
    // Two words share value 0; the lookup gives the first in table order ("off") and returns
    // false, because no entry is marked canonical.
    EXPECT_FALSE(enum_value_to_text(contract, 0, 0, &text));
    EXPECT_STREQ(text, "off");

    EXPECT_TRUE(opt_enum_arg_to_value(OPT_mfpmath_, "sse+387", 0, &value));
    EXPECT_EQ(value, 3);
    const enum_value_entry *fpmath = enum_table[option_table[OPT_mfpmath_].enum_index].values;
    EXPECT_FALSE(enum_value_to_text(fpmath, 3, 0, &text));
    EXPECT_STREQ(text, "387+sse");
    EXPECT_FALSE(enum_value_to_text(fpmath, 99, 0, &text));
    // An unknown value gives a null text and false.
    EXPECT_EQ(text, nullptr);
}

TEST(Enumerations, CanonicalAndDriverOnlyEntries)
{
    static const enum_value_entry values[] = {
        {"a", 1, 0}, {"b", 1, ENUM_CANONICAL}, {"c", 2, ENUM_DRIVER_ONLY}, {nullptr, 0, 0}};
    const char *text = nullptr;
    // With several words for value 1, the ENUM_CANONICAL entry is chosen and the result is true.
    EXPECT_TRUE(enum_value_to_text(values, 1, 0, &text));
    EXPECT_STREQ(text, "b");
    int64_t value = 0;
    // A driver-only word is found only under the driver mask, and value-to-text skips it under
    // other masks.
    EXPECT_FALSE(enum_text_to_value(values, "c", CXX, &value));
    EXPECT_TRUE(enum_text_to_value(values, "c", DRIVER, &value));
    EXPECT_EQ(value, 2);
    EXPECT_FALSE(enum_value_to_text(values, 2, CXX, &text));
    EXPECT_EQ(text, nullptr);
}

TEST(EnumerationsDeathTest, ArgumentOfANonEnumeratedOption)
{
    int64_t value = 0;
    // Converting an argument for an option that has no enumeration is an internal error that exits
    // with code 4.
    EXPECT_EXIT(opt_enum_arg_to_value(OPT_o, "x", 0, &value), testing::ExitedWithCode(4),
                "opt_enum_arg_to_value");
}
