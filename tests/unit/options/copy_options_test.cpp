// Copying the preprocessor's warning options between the option variables
// and a reader's settings.
#include <gtest/gtest.h>

#include <cstring>

#include "compiler_options_fixture.h"
#include "options/copy_options.h"
#include "options/implied.h"

namespace orv_test {
namespace {

// The base fixture's SetUp gives each test fresh option values and marks.
class CopyOptionsTest : public CompilerOptionsTest {};

// Zeroes every byte, padding included, so that the whole-struct memcmp in
// OtherOptionsChangeNothing finds untouched settings equal.
cpp_settings zeroed_settings()
{
    cpp_settings settings;
    std::memset(&settings, 0, sizeof settings);
    return settings;
}

TEST_F(CopyOptionsTest, SeedsTheOptionVariablesFromTheSettings)
{
    cpp_settings settings = zeroed_settings();
    settings.warn_multichar = 1;
    settings.warn_trigraphs = 2;
    settings.warn_c90_c99 = -1;
    settings.warn_cxx11 = true;
    settings.normalize_level = 1;
    settings.warn_defined_in_expansion = 1;
    // Each settings field seeds its option variable directly: -1 passes through unchanged, and a
    // true warn_cxx11 becomes 1.
    copy_options_from_preprocessor(&options, &settings);
    EXPECT_EQ(options.x_Wmultichar, 1);
    EXPECT_EQ(options.x_Wtrigraphs, 2);
    EXPECT_EQ(options.x_Wc90_c99_compat, -1);
    EXPECT_EQ(options.x_Wcplusplus11_compat, 1);
    EXPECT_EQ(option_integer_value(&options, OPT_Wnormalized_), 1);
    EXPECT_EQ(options.x_Wexpansion_to_defined, 1);
    EXPECT_EQ(options.x_Wundef, 0);
    // Nothing is marked as set on the command line.
    EXPECT_FALSE(option_set_explicitly(&marks, OPT_Wmultichar));
}

// Each handled option reaches its own field; the value of a bool field is
// whether the option is on.
TEST_F(CopyOptionsTest, CopiesTheHandledOptionIntoItsField)
{
    // Reading these under the C mask sets the option variables that the copies below hand to the
    // settings.
    read_words({"-Wundef", "-Wno-multichar", "-Wnormalized=nfkc", "-Wc90-c99-compat",
                "-Wc++-compat", "-Wcomments", "-pedantic"},
               C);
    cpp_settings settings = zeroed_settings();
    settings.warn_multichar = 1;
    settings.normalize_level = 1;
    const uint32_t codes[] = {OPT_Wundef,          OPT_Wmultichar,        OPT_Wnormalized_,
                              OPT_Wc90_c99_compat, OPT_Wcplusplus_compat, OPT_Wcomment,
                              OPT_Wpedantic};
    for (uint32_t code : codes)
        copy_options_to_preprocessor(&options, code, &settings);
    EXPECT_EQ(settings.warn_undefined_in_if, 1);
    // The copies overwrite values already in the settings: -Wno-multichar turns the preset 1 into
    // 0, and -Wnormalized=nfkc turns the preset normalize_level of 1 into 0.
    EXPECT_EQ(settings.warn_multichar, 0);
    EXPECT_EQ(settings.normalize_level, 0);
    EXPECT_EQ(settings.warn_c90_c99, 1);
    EXPECT_EQ(settings.warn_named_operators, 1);
    EXPECT_EQ(settings.warn_comment_nesting, 1);
    EXPECT_EQ(settings.pedantic, 1);

    // Any nonzero option value turns the bool field on, so 7 reads as true.
    options.x_Winvalid_pch = 7;
    copy_options_to_preprocessor(&options, OPT_Winvalid_pch, &settings);
    EXPECT_TRUE(settings.warn_invalid_pch);
}

TEST_F(CopyOptionsTest, OtherOptionsChangeNothing)
{
    read_words({"-Wall", "-Wextra"}, CXX);
    cpp_settings settings = zeroed_settings();
    // -Wall and -Wextra are not copied into any field, so the settings stay all zero.
    copy_options_to_preprocessor(&options, OPT_Wall, &settings);
    copy_options_to_preprocessor(&options, OPT_Wextra, &settings);
    cpp_settings untouched = zeroed_settings();
    EXPECT_EQ(std::memcmp(&settings, &untouched, sizeof settings), 0);
}

}  // namespace
}  // namespace orv_test
