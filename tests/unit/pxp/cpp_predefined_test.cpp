/*
 * Checks the macros that define_predefined_macros installs by expanding probe text in a fresh
 * session for each language and hosting choice, then comparing the output. A name that stays
 * undefined comes back as written.
 */
#include "pxp/pxp.h"

#include "macro_fixture.h"

using namespace orv;

namespace {

struct Predefined : macro_fixture {
    // Each call frees the fixture's session and builds a new one for LANGUAGE, so no macro from an
    // earlier call survives. The diagnostic hook is set again on the new session so that
    // reported() still sees its reports.
    std::string in(int language, bool hosted, const char *text)
    {
        cpp_free_session(reader);
        reader = cpp_new_session(language, nullptr, &table);
        reader->hooks.diagnostic = record;
        define_predefined_macros(reader, hosted);
        return expand(text);
    }
};

TEST_F(Predefined, LanguageVersionsAndHosting)
{
    const char *probe = "__STDC__ __cplusplus __STDC_VERSION__ __STDC_HOSTED__ __ASSEMBLER__";
    EXPECT_EQ(in(CPP_LANG_GNUCXX17, true, probe), "1 201703L __STDC_VERSION__ 1 __ASSEMBLER__");
    EXPECT_EQ(in(CPP_LANG_CXX98, false, probe), "1 199711L __STDC_VERSION__ 0 __ASSEMBLER__");
    EXPECT_EQ(in(CPP_LANG_CXX2A, true, "__cplusplus"), "201709L");
    EXPECT_EQ(in(CPP_LANG_STDC11, true, probe), "1 __cplusplus 201112L 1 __ASSEMBLER__");
    EXPECT_EQ(in(CPP_LANG_STDC94, true, "__STDC_VERSION__"), "199409L");
    EXPECT_EQ(in(CPP_LANG_GNUC89, true, "__STDC_VERSION__"), "__STDC_VERSION__");
    EXPECT_EQ(in(CPP_LANG_GNUC2X, true, "__STDC_VERSION__"), "202000L");
    EXPECT_EQ(in(CPP_LANG_ASM, true, "__ASSEMBLER__"), "1");
    EXPECT_EQ(in(CPP_LANG_CXX11, true, "__STDC_UTF_16__ __STDC_UTF_32__"), "1 1");
    EXPECT_EQ(in(CPP_LANG_CXX98, true, "__STDC_UTF_16__"), "__STDC_UTF_16__");
    EXPECT_EQ(reported(), "");
}

TEST_F(Predefined, BuiltinMacrosExpandToOneToken)
{
    EXPECT_EQ(
        in(CPP_LANG_GNUC11, true, "__COUNTER__ __COUNTER__\n#define C __COUNTER__ + __LINE__\nC C"),
        "0 1 2 + 3 3 + 3");
    EXPECT_EQ(in(CPP_LANG_GNUC11, true, "__INCLUDE_LEVEL__ __FILE__"), "0 \"main.c\"");
    EXPECT_EQ(reported(), "");
}

}  // namespace
