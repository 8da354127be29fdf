// Translation of installation prefixes: keys, "/../" removal, the canonical
// form of "/dev/env/" names and the standard prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics_setup.h"
#include "driver/prefix_translation.h"
#include "driver/run_state.h"
#include "scratch_dir.h"
#include "support/xalloc.h"

namespace orv {
namespace {

// The installation record the tests work on.
installation_state &installation()
{
    // One record is shared by every test in the process, so a change made in one test lasts into
    // the next unless TearDown undoes it.
    static installation_state state;
    return state;
}

class PrefixTranslation : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        // MOXDIR points at the scratch directory, so "/dev/env/MOXDIR" names resolve below root_;
        // for example "/dev/env/MOXDIR/lib/orv/" becomes root_ + "/lib/orv/".
        root_ = scratch_.path();
        setenv("MOXDIR", root_.c_str(), 1);
        // Each test starts with none of the keys' variables set, so a key falls back to the
        // standard prefix until a test sets its variable.
        for (const char *name : {"ORV_ROOT", "BINKIT_ROOT", "MYROOT", "OTHER_ROOT"})
            unsetenv(name);
    }

    // SetStandardPrefix replaces the standard prefix, so it is put back here. The number is how
    // many leading characters of the text to take: "/dev/env/MOXDIR" is 15 characters, which is
    // the whole text.
    void TearDown() override { set_standard_prefix(installation(), "/dev/env/MOXDIR", 15); }

    orv::test::scratch_dir scratch_{"orv-prefix-"};
    std::string root_;
};

std::string relocate(const std::string &path, const char *component = nullptr)
{
    // relocate_path returns heap text; it is copied into the std::string and freed here. A null
    // component means no key is given.
    char *result = relocate_path(installation(), path.c_str(), component);
    std::string text = result;
    std::free(result);
    return text;
}

std::string expand(const char *text)
{
    // expand_key_prefix is handed a fresh copy of the text, and only the text it returns is freed
    // here.
    char *result = expand_key_prefix(installation(), strdup_or_exit(text));
    std::string value = result;
    std::free(result);
    return value;
}

TEST_F(PrefixTranslation, DotDotIsRemovedWhileTheDirectoryCannotBeSearched)
{
    // Only root_/a exists, so "/a/../" can be searched and stays as written, while "/b/../"
    // collapses.
    ASSERT_EQ(mkdir((root_ + "/a").c_str(), 0700), 0);
    struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {root_ + "/a/../c/", root_ + "/a/../c/"},  // searchable: left as it is
        {root_ + "/b/../c/", root_ + "/c/"},
        {"/no1/no2/../../c/", "/c/"},
        {"/no1/./../c", "/c"},  // "." components stepped over
        {"/no1//../c", "/c"},
        {"no1/../c", "c"},
        {"/../x/", "/../x/"},  // nothing before it
        {"../x/", "../x/"},
        {"x../y", "x../y"},
        {"\\no1\\no2\\..\\c\\", "/no1/c/"},
    };
    // The input is streamed with each failure so the failing case can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(relocate(c.path), c.expected) << c.path;
}

TEST_F(PrefixTranslation, KeysAndTheStandardPrefix)
{
    // Without ORV_ROOT the key stands for the standard prefix again; the
    // result starts with "/dev/env/" and is made canonical.
    EXPECT_EQ(relocate("/dev/env/MOXDIR/lib/orv/", "ORV"), root_ + "/lib/orv/");
    EXPECT_EQ(relocate("/dev/env/MOXDIR/lib/orv/"), root_ + "/lib/orv/");
    EXPECT_EQ(relocate("/dev/env/MOXDIR", "ORV"), root_ + "/");

    setenv("ORV_ROOT", "/opt/orv", 1);
    EXPECT_EQ(relocate("/dev/env/MOXDIR/lib/orv/", "ORV"), "/opt/orv/lib/orv/");
    // The prefix matches regardless of case and of '\\' or '/', and the rest of the path comes out
    // with forward slashes.
    EXPECT_EQ(relocate("/DEV/ENV/moxdir\\lib\\", "ORV"), "/opt/orv/lib/");
    EXPECT_EQ(relocate("/dev/env/MOXDIR/lib/", "BINKIT"), root_ + "/lib/");
    EXPECT_EQ(relocate("/dev/env/MOXDIRX/lib/", "ORV"), "/lib/");  // not below the prefix
    EXPECT_EQ(relocate("/usr/lib/", "ORV"), "/usr/lib/");

    setenv("MYROOT", "/m", 1);
    // A component starting with '$' names an environment variable directly; once MYROOT is unset,
    // it falls back to the standard prefix.
    EXPECT_EQ(relocate("/dev/env/MOXDIR/include/", "$MYROOT"), "/m/include/");
    unsetenv("MYROOT");
    EXPECT_EQ(relocate("/dev/env/MOXDIR/include/", "$MYROOT"), root_ + "/include/");
}

TEST_F(PrefixTranslation, KeyExpansionRepeats)
{
    EXPECT_EQ(expand("plain/x"), "plain/x");
    EXPECT_EQ(expand("@ORV/x"), "/dev/env/MOXDIR/x");
    EXPECT_EQ(expand("$MYROOT"), "/dev/env/MOXDIR");
    // MYROOT's value itself starts with a key, so expansion runs again and resolves @OTHER through
    // OTHER_ROOT; the backslash inside the value is kept.
    setenv("MYROOT", "@OTHER\\sub", 1);
    setenv("OTHER_ROOT", "/other", 1);
    EXPECT_EQ(expand("$MYROOT/x"), "/other\\sub/x");
}

TEST_F(PrefixTranslation, AKeyThatNamesItselfIsFatal)
{
    // ORV_ROOT expands to @ORV again, so expansion would never end; the run exits with status 1
    // instead.
    setenv("ORV_ROOT", "@ORV/again", 1);
    EXPECT_EXIT(expand("@ORV/x"), testing::ExitedWithCode(1),
                "orv\\+\\+: fatal error: installation prefix in .ORV_ROOT. refers to itself");
}

TEST_F(PrefixTranslation, SetStandardPrefix)
{
    // The first 12 characters, "c:/tools/orv", become the standard prefix.
    set_standard_prefix(installation(), "c:/tools/orv/lib/orv/", 12);
    EXPECT_STREQ(installation().standard_prefix, "c:/tools/orv");
    EXPECT_EQ(relocate("c:/tools/orv/bin/", "ORV"), "c:/tools/orv/bin/");
    EXPECT_EQ(relocate("C:\\TOOLS\\ORV\\bin\\", "ORV"), "c:/tools/orv/bin/");
    // "orvx" continues past the prefix without a separator, so it is not below the prefix and is
    // left unchanged.
    EXPECT_EQ(relocate("c:/tools/orvx/bin/", "ORV"), "c:/tools/orvx/bin/");
    setenv("ORV_ROOT", "d:/moved", 1);
    EXPECT_EQ(relocate("c:/tools/orv/bin/", "ORV"), "d:/moved/bin/");
}

}  // namespace
}  // namespace orv
