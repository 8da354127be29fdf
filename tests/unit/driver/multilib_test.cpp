// Multilib selection over tables of select, matches, exclusions, reuse and
// default texts, and the build's own texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/compiler_driver.h"
#include "driver/multilib.h"
#include "driver/run_state.h"
#include "driver_test_support.h"
#include "spec_test_support.h"

namespace orv {
namespace {

// One selection case: the six multilib texts, the switches given, and the three expected
// directories.
struct multilib_case {
    const char *select;
    const char *matches;
    const char *exclusions;
    const char *reuse;
    const char *defaults;
    const char *options;
    std::vector<const char *> given;  // switches
    const char *dir;                  // expected, "-" for none
    // Expected OS directory, with "-" for null.
    const char *os_dir;
    // Expected multiarch directory, with "-" for null.
    const char *arch_dir;
};

// Turns a null directory into "-" so that EXPECT_STREQ can compare it with the table's text.
const char *or_dash(const char *text)
{
    return text != nullptr ? text : "-";
}

class Multilib : public ::testing::Test {
protected:
    // Spec state is reset before the multilib texts are assembled into this fixture's own run_.
    void SetUp() override
    {
        reset_spec_state();
        assemble_multilib_texts(run_);
    }

    // Rebuilds the given switches and the six texts, sets the three directories back to null and
    // releases the switch cache. Then the choice is worked out from this case alone.
    void choose(const multilib_case &c)
    {
        clear_switches(run_.parsed);
        // Switches are added with their "-"; the texts name them without it.
        for (const char *s : c.given)
            add_switch(s, {}, true, run_.parsed);
        run_.named_specs.spec_text_multilib = c.select;
        run_.named_specs.spec_text_multilib_matches = c.matches;
        run_.named_specs.spec_text_multilib_exclusions = c.exclusions;
        run_.named_specs.spec_text_multilib_reuse = c.reuse;
        run_.named_specs.spec_text_multilib_defaults = c.defaults;
        run_.named_specs.spec_text_multilib_options = c.options;
        // The directories of the case before.
        set_owned_text(run_.installation.multilib_dir, nullptr);
        set_owned_text(run_.installation.multilib_os_dir, nullptr);
        set_owned_text(run_.installation.multiarch_dir, nullptr);
        multilib_switch_cache_release(run_.specs);
        choose_multilib(run_);
    }

    void TearDown() override
    {
        clear_switches(run_.parsed);
        run_.release();
    }

    run_state run_;
};

// Example: with -m32 given, ". !m32;32:../lib32 m32;" picks the second entry, whose directory is
// 32 and whose OS part is ../lib32. Without -m32 the "." entry gives no multilib at all.
TEST_F(Multilib, SelectionTable)
{
    const multilib_case cases[] = {
        // The build's own texts: no multilib.
        {". ;", "", "", "", "", "", {}, "-", "-", "-"},
        {". ;", "", "", "", "", "", {"-m32"}, "-", "-", "-"},
        // A switch in force through the matches text.
        {". !m32;32:../lib32 m32;", "m32 m32;", "", "", "", "m32", {"-m32"}, "32", "../lib32", "-"},
        {". !m32;32:../lib32 m32;", "m32 m32;", "", "", "", "m32", {}, "-", "-", "-"},
        // An empty OS part is "."; it is dropped when there is no multilib.
        {". !m64;y:. !m32;", "", "", "", "m64", "m64/m32", {}, "-", "-", "-"},
        {". !m64;y:lib !m32;", "", "", "", "m64", "m64/m32", {}, "-", "lib", "-"},
        {".:. !m32;32 m32;", "m32 m32;", "", "", "", "m32", {}, ".", ".", "-"},
        // A multilib without an OS part uses its own directory.
        {". !m32;32 m32;", "m32 m32;", "", "", "", "m32", {"-m32"}, "32", "32", "-"},
        // A multiarch part after a second ':'.
        {". !m32;32:lib32:i386 m32;",
         "m32 m32;",
         "",
         "",
         "",
         "m32",
         {"-m32"},
         "32",
         "lib32",
         "i386"},
        // An alias through matches: -mx replaces to m32.
        {". !m32;32 m32;", "mx m32;", "", "", "", "m32", {"-mx"}, "32", "32", "-"},
        // Exclusions end the choice.
        {". !m32;32 m32;", "m32 m32;", "m32;", "", "", "m32", {"-m32"}, "-", "-", "-"},
        {". !m32;32 m32;", "m32 m32;", "\n!m32;", "", "", "m32", {"-m32"}, "32", "32", "-"},
        // Defaults: m64 counts unless another alternative of its group is given.
        {"64 m64;32 m32;", "m32 m32;m64 m64;", "", "", "m64", "m64/m32", {}, "64", "64", "-"},
        {"32 m32;", "m32 m32;m64 m64;", "", "", "m64", "m64/m32", {"-m32"}, "32", "32", "-"},
        // Reuse entries are scanned after the select entries.
        {"32 m32;", "m16 m16;", "", "32 m16;", "", "m32", {"-m16"}, "32", "32", "-"},
    };
    for (const multilib_case &c : cases) {
        // Each row is a full choice; the directories of the row before were cleared in choose().
        choose(c);
        EXPECT_STREQ(or_dash(run_.installation.multilib_dir), c.dir)
            << c.select << " / " << c.matches;
        EXPECT_STREQ(or_dash(run_.installation.multilib_os_dir), c.os_dir)
            << c.select << " / " << c.matches;
        EXPECT_STREQ(or_dash(run_.installation.multiarch_dir), c.arch_dir)
            << c.select << " / " << c.matches;
    }
}

TEST_F(Multilib, IgnoredSwitchesAreNotUsed)
{
    clear_switches(run_.parsed);
    add_switch("-m32", {}, true, run_.parsed);
    // A switch marked SWITCH_IGNORE does not count as given when the multilib texts are matched.
    run_.parsed.switches.entries[0].live_flags = SWITCH_IGNORE;
    run_.named_specs.spec_text_multilib_matches = "m32 m32;";
    run_.named_specs.spec_text_multilib_options = "m32";
    run_.named_specs.spec_text_multilib_defaults = "";
    run_.specs.multilib_default_count = 0;
    multilib_switch_cache_release(run_.specs);
    // The cache is released before each check, so each answer reflects the current switch flags.
    EXPECT_EQ(multilib_switch_used(run_, "m32", 3), 0);
    multilib_switch_cache_release(run_.specs);
    run_.parsed.switches.entries[0].live_flags = 0;
    EXPECT_EQ(multilib_switch_used(run_, "m32", 3), 1);
    // Names are compared by the given length as a whole, so "m3" does not match the switch m32.
    EXPECT_EQ(multilib_switch_used(run_, "m3", 2), 0);
}

TEST_F(Multilib, MalformedTextsAreFatal)
{
    const multilib_case cases[] = {
        {"abc", "", "", "", "", "", {}, "", "", ""},
        {". m32", "", "", "", "", "", {}, "", "", ""},
        {". ;", "", "m32", "", "", "", {}, "", "", ""},
        {". m32;", "m32;", "", "", "", "", {}, "", "", ""},
        {". m32;", "m32 a b;", "", "", "", "", {}, "", "", ""},
    };
    // The dots in these patterns match any character, such as the quotes around each quoted text.
    const char *messages[] = {
        "multilib select .abc. .. is invalid",  "multilib select .. m32. .. is invalid",
        "multilib exclusions .m32. is invalid", "multilib spec .m32;. is invalid",
        "multilib spec .m32 a b;. is invalid",
    };
    // Each malformed case must exit with status 1 and write its message.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++)
        EXPECT_EXIT(choose(cases[i]), testing::ExitedWithCode(1), messages[i]) << i;
}

TEST_F(Multilib, BuildTextsGiveNoMultilib)
{
    // After the driver assembles its tables, the texts read back from run_ are ". ;" for select
    // and empty for the rest.
    compiler_driver driver(false, false);
    driver.assemble_multilib_tables();
    EXPECT_STREQ(run_.named_specs.spec_text_multilib, ". ;");
    EXPECT_STREQ(run_.named_specs.spec_text_multilib_matches, "");
    EXPECT_STREQ(run_.named_specs.spec_text_multilib_exclusions, "");
    EXPECT_STREQ(run_.named_specs.spec_text_multilib_reuse, "");
    EXPECT_STREQ(run_.named_specs.spec_text_multilib_defaults, "");
    clear_switches(run_.parsed);
    run_.named_specs.spec_text_multilib_options = "";
    // Plain assignment, not set_owned_text, since these fields are only set to null here.
    run_.installation.multilib_dir = run_.installation.multilib_os_dir =
        run_.installation.multiarch_dir = nullptr;
    multilib_switch_cache_release(run_.specs);
    // With the build's texts and no switches, no directory is chosen and no defaults are counted.
    choose_multilib(run_);
    EXPECT_EQ(run_.installation.multilib_dir, nullptr);
    EXPECT_EQ(run_.installation.multilib_os_dir, nullptr);
    EXPECT_EQ(run_.specs.multilib_default_count, 0);
}

}  // namespace
}  // namespace orv
