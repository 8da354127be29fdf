// Finding the compilers-table row of an input by suffix and by -x language.
#include <gtest/gtest.h>

#include <cstring>

#include "diagnostics_setup.h"
#include "driver/compilers_table.h"
#include "driver/run_state.h"

namespace orv {
namespace {

// The run state that the searches read.
run_state &finder_run()
{
    // One run state shared by every test of this file. SetUp fills its compilers table, and
    // TearDown releases the table and clears preprocess_only, the only other field a test sets.
    static run_state run;
    return run;
}

// Its specs member.
specs_state &test_specs()
{
    return finder_run().specs;
}

class FindCompiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        copy_builtin_compilers(test_specs());
    }
    void TearDown() override
    {
        release_compilers_table(test_specs());
        finder_run().command_line.preprocess_only = 0;
    }
};

const char *suffix_found(const char *name, const char *language = nullptr)
{
    // Returns the suffix of the row found, or null; the name's length is passed explicitly.
    const compiler_entry *row =
        find_compiler_entry(finder_run(), name, std::strlen(name), language);
    return row != nullptr ? row->suffix : nullptr;
}

TEST_F(FindCompiler, BySuffix)
{
    struct {
        const char *name;
        const char *row;
    } cases[] = {
        {"file.cpp", "@c++"},
        {"dir/file.c", "@c"},
        {"x.CPP", "@c++"},         // the ".CPP" row, exactly
        {"x.cPP", "@c++"},         // ".cpp" ignoring case, never ".CPP"
        {"x.Hpp", "@c++-header"},  // ".hpp" in the second pass
        {"x.C", "@c++"},
        {"x.h", "@c-header"},
        {"x.S", "@assembler-with-cpp"},
        {"x.s", "@assembler"},
        {"x.ii", "@c++-cpp-output"},
        {"x.mii", "@objective-c++-cpp-output"},
        {"x.f90", "@f95"},
        {"x.F90", "@f95-cpp-input"},
        {"-", "-"},
        {"x.o", nullptr},
        {"x.go", ".go"},  // not installed: the '#' row itself
        {".c", nullptr},  // the suffix must be shorter than the name
    };
    // Rows whose suffix starts with "@" redirect to a language row. "-" has its own row, and x.go
    // finds the "#" row of a compiler that is not installed, whose spec is checked below.
    for (const auto &c : cases) {
        const char *found = suffix_found(c.name);
        if (c.row == nullptr)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_STREQ(found, c.row) << c.name;
    }
    const compiler_entry *go = find_compiler_entry(finder_run(), "x.go", 4, nullptr);
    EXPECT_STREQ(go->spec, "#Go");
}

TEST_F(FindCompiler, ByLanguage)
{
    EXPECT_STREQ(suffix_found("whatever.c", "c++"), "@c++");
    EXPECT_STREQ(suffix_found("x", "assembler-with-cpp"), "@assembler-with-cpp");
    // The language "*" gives no row.
    EXPECT_EQ(suffix_found("libm.a", "*"), nullptr);
    // With preprocess_only set, standard input may be read as a header.
    // StandardInputAsAPrecompiledHeaderIsFatalWithoutE shows the fatal case.
    finder_run().command_line.preprocess_only = 1;
    EXPECT_STREQ(suffix_found("-", "c++-header"), "@c++-header");
}

TEST_F(FindCompiler, RedirectionsToAStarGiveNoRow)
{
    // A row added at run time whose spec redirects to a name starting with "*" also yields null.
    append_compiler_entry(test_specs(), strdup(".lnk"), strdup("@*linker"));
    EXPECT_EQ(suffix_found("x.lnk"), nullptr);
}

TEST_F(FindCompiler, AnUnknownLanguageIsAnError)
{
    testing::internal::CaptureStderr();
    // An unknown language is an error, not fatal: the search returns null and prints one line.
    EXPECT_EQ(suffix_found("x.c", "cobol"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "orv++: error: language cobol not recognized\n");
}

TEST_F(FindCompiler, StandardInputAsAPrecompiledHeaderIsFatalWithoutE)
{
    EXPECT_EXIT(suffix_found("-", "c++-header"), testing::ExitedWithCode(1),
                "cannot use .-. as input filename for a precompiled header");
    EXPECT_EXIT(suffix_found("-", "c-header"), testing::ExitedWithCode(1),
                "cannot use .-. as input filename for a precompiled header");
}

}  // namespace
}  // namespace orv
