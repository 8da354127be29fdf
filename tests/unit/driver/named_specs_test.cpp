// The spec list: how it is formed, define_spec, look-up and the dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver_test_support.h"

namespace orv {
namespace {

// The spec list under test.
named_specs_state &specs()
{
    // The one spec list that all tests share; TearDown resets it after each test.
    static named_specs_state state;
    return state;
}

class NamedSpecs : public ::testing::Test {
protected:
    // Empties the list and turns verbose_flag off, so each test starts with no list and no "Using
    // built-in specs." line.
    void TearDown() override
    {
        reset_named_specs(specs());
        verbose_flag = 0;
    }
};

// Collects the names in list order, from the head through each next link.
std::vector<std::string> list_names()
{
    std::vector<std::string> names;
    for (const named_spec *spec = specs().spec_list; spec != nullptr; spec = spec->next)
        names.push_back(spec->name);
    return names;
}

// Looks up by the name and its full length.
named_spec *find(const char *name)
{
    return find_named_spec(specs(), name, static_cast<int>(std::strlen(name)));
}

// Installing links 45 records: asm first, self_spec 44th, and ckern_cpu last. ckern_cpu's value
// slot points at its own value field, which holds ckern_cpu_spec_text.
TEST_F(NamedSpecs, InstallLinksTheBuiltinRecordsAndCkernCpu)
{
    ASSERT_EQ(specs().spec_list, nullptr);
    install_builtin_specs(specs());
    std::vector<std::string> names = list_names();
    ASSERT_EQ(names.size(), 45u);
    EXPECT_EQ(names.front(), "asm");
    EXPECT_EQ(names[43], "self_spec");
    EXPECT_EQ(names.back(), "ckern_cpu");
    const named_spec *cpu = find("ckern_cpu");
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->value_slot, &cpu->value);
    EXPECT_STREQ(named_spec_text(cpu), ckern_cpu_spec_text);
    EXPECT_STREQ(cpu->default_value, ckern_cpu_spec_text);
}

TEST_F(NamedSpecs, DefineOnAnEmptyListLinksTheBuiltinsWithoutCkernCpu)
{
    // On an empty list, define_spec first links the 44 built-in records but not ckern_cpu.
    define_spec(specs(), "asm", "--x", false);
    EXPECT_EQ(list_names().size(), 44u);
    EXPECT_EQ(find("ckern_cpu"), nullptr);
    // The built-in variable sees the change.
    EXPECT_STREQ(specs().spec_text_asm, "--x");
}

TEST_F(NamedSpecs, DefineReplacesAppendsAndCreates)
{
    install_builtin_specs(specs());
    struct {
        const char *value;
        const char *expected;
    } cases[] = {
        {"-a", "-a"},            // replaced by a copy
        {"+ -b", "-a -b"},       // '+' and a blank: appended, the blank kept
        {"+\t-c", "-a -b\t-c"},  // any white space
        {"+-d", "+-d"},          // '+' and a non-blank: replaced, '+' included
        {"+", "+"},
    };
    // Each case builds on the text the case before it left, e.g. "+ -b" on "-a" gives "-a -b".
    for (const auto &c : cases) {
        define_spec(specs(), "lib", c.value, true);
        EXPECT_STREQ(specs().spec_text_lib, c.expected) << c.value;
    }
    // The final true argument marks lib as user-defined; its default text "-lc" is kept after the
    // changes.
    const named_spec *lib = find("lib");
    EXPECT_TRUE(lib->user_defined);
    EXPECT_TRUE(lib->value_owned);
    EXPECT_STREQ(lib->default_value, "-lc");

    // An unknown name gets a new record at the head of the list; with no earlier text, "+ x"
    // leaves " x", with the blank kept.
    define_spec(specs(), "my_spec", "+ x", false);
    ASSERT_EQ(list_names().front(), "my_spec");
    const named_spec *mine = find("my_spec");
    EXPECT_STREQ(named_spec_text(mine), " x");
    EXPECT_EQ(mine->default_value, nullptr);
    EXPECT_FALSE(mine->user_defined);
    // A prefix of a name does not find the record.
    EXPECT_EQ(find("my_spe"), nullptr);
}

TEST_F(NamedSpecs, RunTimeSpecsWithoutATextPrintAsEmpty)
{
    install_builtin_specs(specs());
    ASSERT_EQ(specs().spec_text_version, nullptr);
    // A record whose text is null reads as an empty string.
    EXPECT_STREQ(named_spec_text(find("version")), "");
    // The dump writes each record as "*name:", its text and an empty line, in list order, ending
    // with ckern_cpu and then link_command.
    std::string text = specs_dump(specs());
    EXPECT_NE(text.find("*version:\n\n\n*multilib:\n\n\n"), std::string::npos);
    EXPECT_EQ(text.find("*asm:\n\n\n*asm_debug:\n%{%:debug-level-gt(0):"), 0u);
    std::string tail = "*ckern_cpu:\n" + std::string(ckern_cpu_spec_text) + "\n\n*link_command:\n" +
                       builtin_link_command + "\n\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST_F(NamedSpecs, VerboseInstallSaysSo)
{
    // Under verbose_flag, installing announces the built-in specs on standard error.
    verbose_flag = 1;
    testing::internal::CaptureStderr();
    install_builtin_specs(specs());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using built-in specs.\n");
}

TEST_F(NamedSpecs, ResetRestoresTheBuiltinTexts)
{
    install_builtin_specs(specs());
    define_spec(specs(), "linker", "ld", false);
    define_spec(specs(), "extra", "x", true);
    // Reset unlinks every record and gives linker and link_command their built-in values again,
    // even after define_spec changed them.
    reset_named_specs(specs());
    EXPECT_EQ(specs().spec_list, nullptr);
    EXPECT_STREQ(specs().spec_text_linker, "linkhub");
    EXPECT_EQ(specs().link_command, builtin_link_command);
}

}  // namespace
}  // namespace orv
