// The built-in data: the two length checks of the transcription, the order
// and shape of the spec records, and the shape of the compilers table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "driver/compilers_table.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"

namespace orv {
namespace {

// The spec records as a run starts with them.
const named_specs_state builtin_state{};

TEST(BuiltinSpecs, LinkCommandIs2076CharactersLong)
{
    // The link command is 2076 characters long, and the default state holds a pointer to this same
    // array, not a copy.
    EXPECT_EQ(std::strlen(builtin_link_command), 2076u);
    EXPECT_EQ(builtin_state.link_command, builtin_link_command);
}

TEST(BuiltinSpecs, The44TextsTotal2445Bytes)
{
    size_t total = 0;
    // Sums the current text of every built-in record. Null slots, the run-time records, add
    // nothing.
    for (const named_spec &spec : builtin_state.builtin_specs) {
        // value_slot points at the state field that holds the record's text, not at the text
        // itself.
        const char *text = *spec.value_slot;
        if (text != nullptr)
            total += std::strlen(text);
    }
    EXPECT_EQ(total, 2445u);
}

TEST(BuiltinSpecs, RecordsInListOrder)
{
    // The names in the order the records are stored, one for each of the BUILTIN_SPEC_COUNT
    // records.
    const char *const expected[BUILTIN_SPEC_COUNT] = {"asm",
                                                      "asm_debug",
                                                      "asm_final",
                                                      "asm_options",
                                                      "invoke_as",
                                                      "cpp",
                                                      "cpp_options",
                                                      "cpp_debug_options",
                                                      "cpp_unique_options",
                                                      "trad_capable_cpp",
                                                      "ckern",
                                                      "ckern_options",
                                                      "ckernplus",
                                                      "link_orv_c_sequence",
                                                      "link_ssp",
                                                      "endfile",
                                                      "link",
                                                      "lib",
                                                      "link_parx",
                                                      "liborv",
                                                      "startfile",
                                                      "cross_compile",
                                                      "version",
                                                      "multilib",
                                                      "multilib_defaults",
                                                      "multilib_extra",
                                                      "multilib_matches",
                                                      "multilib_exclusions",
                                                      "multilib_options",
                                                      "multilib_reuse",
                                                      "linker",
                                                      "linker_plugin_file",
                                                      "lto_relay",
                                                      "lto_orv",
                                                      "post_link",
                                                      "link_liborv",
                                                      "md_exec_prefix",
                                                      "md_startfile_prefix",
                                                      "md_startfile_prefix_1",
                                                      "startfile_prefix_spec",
                                                      "sysroot_spec",
                                                      "sysroot_suffix_spec",
                                                      "sysroot_hdrs_suffix_spec",
                                                      "self_spec"};
    // The six records whose slot starts out null.
    const std::set<std::string> run_time = {
        "version",       "multilib", "multilib_defaults", "multilib_matches", "multilib_exclusions",
        "multilib_reuse"};
    for (int i = 0; i < BUILTIN_SPEC_COUNT; i++) {
        const named_spec &spec = builtin_state.builtin_specs[i];
        SCOPED_TRACE(expected[i]);
        EXPECT_STREQ(spec.name, expected[i]);
        EXPECT_EQ(spec.name_length, static_cast<int>(std::strlen(expected[i])));
        EXPECT_EQ(spec.value, nullptr);
        // A slot is null exactly when the name is one of those six.
        EXPECT_EQ(run_time.count(expected[i]) == 1, *spec.value_slot == nullptr);
        // Recorded when the record is made.
        EXPECT_EQ(spec.default_value, *spec.value_slot);
    }
    // Record 30, "linker", uses spec_text_linker, which starts as "linkhub". The compile loop
    // tests show it replaced by "ld" when no linkhub is found on the exec search path.
    EXPECT_EQ(builtin_state.builtin_specs[30].value_slot, &builtin_state.spec_text_linker);
    EXPECT_STREQ(builtin_state.spec_text_linker, "linkhub");
}

TEST(BuiltinSpecs, ExtraTextsAndTables)
{
    // Only the first 30 characters of the cpu text are pinned, and spec_text_ckern reaches that
    // text through "%(ckern_cpu)".
    EXPECT_EQ(std::strncmp(ckern_cpu_spec_text, "%{march=native:%>march=native ", 30), 0);
    EXPECT_EQ(std::strcmp(builtin_state.spec_text_ckern, "%(ckern_cpu) "), 0);
    EXPECT_STREQ(option_default_specs[3].name, "cpu");
    EXPECT_STREQ(option_default_specs[6].name, "arch");
    EXPECT_STREQ(option_default_specs[6].spec, "%{!march=*:-march=%(VALUE)}");
    // Every option default row must substitute the option's value through "%(VALUE)".
    for (const option_default_spec &row : option_default_specs)
        EXPECT_NE(std::strstr(row.spec, "%(VALUE)"), nullptr) << row.name;
    EXPECT_STREQ(driver_self_specs[4], "%{fquv-tm: -pthread}");
}

TEST(CompilersTable, ShapeOfTheBuiltinRows)
{
    // A zero row with null suffix and spec follows the last built-in row and ends the table.
    const compiler_entry &zero = builtin_compilers[BUILTIN_COMPILER_COUNT];
    EXPECT_EQ(zero.suffix, nullptr);
    EXPECT_EQ(zero.spec, nullptr);

    int not_installed = 0;
    // Rows 0 to 35 have specs starting with '#', the form that the compile loop tests report as a
    // compiler not installed.
    for (int i = 0; i < 36; i++) {
        EXPECT_EQ(builtin_compilers[i].spec[0], '#') << i;
        not_installed++;
    }
    EXPECT_EQ(not_installed, 36);
    // Row 36, ".c", redirects to the "@c" language row, and its inputs need preprocessing.
    EXPECT_STREQ(builtin_compilers[36].suffix, ".c");
    EXPECT_STREQ(builtin_compilers[36].spec, "@c");
    EXPECT_EQ(builtin_compilers[36].needs_preprocessing, 1);
    // Row 105 is the last built-in row, so the table holds 106 rows before its terminator.
    EXPECT_STREQ(builtin_compilers[105].suffix, "@objc++-cpp-output");

    // Every redirection names a language row, every language row has a spec
    // that runs something, and only the rows the table gives are combinable.
    std::set<std::string> keys;
    // All keys are collected first, so a redirect may name a row that comes later in the table.
    for (int i = 0; i < BUILTIN_COMPILER_COUNT; i++)
        keys.insert(builtin_compilers[i].suffix);
    std::set<std::string> combinable;
    for (int i = 0; i < BUILTIN_COMPILER_COUNT; i++) {
        const compiler_entry &row = builtin_compilers[i];
        SCOPED_TRACE(row.suffix);
        // A spec starting with '@' is a redirect and must name an existing key.
        if (row.spec[0] == '@')
            EXPECT_EQ(keys.count(row.spec), 1u);
        // A language row never redirects again, so lookup is at most one hop.
        if (row.suffix[0] == '@')
            EXPECT_NE(row.spec[0], '@');
        if (row.combinable)
            combinable.insert(row.suffix);
    }
    // Exactly these five suffixes are combinable.
    EXPECT_EQ(combinable, (std::set<std::string>{".go", ".d", ".dd", ".di", "@lto"}));

    const compiler_entry &cxx = builtin_compilers[69];
    EXPECT_STREQ(cxx.suffix, "@c++");
    EXPECT_STREQ(cxx.cpp_spec, "-remap %{posix:-D_POSIX_SOURCE}");
    // Only the first 40 characters of the "@c++" spec are pinned.
    EXPECT_EQ(std::strncmp(cxx.spec, "%{E|M|MM:ckernplus -E %(cpp_options) %2 ", 40), 0);
}

TEST(CompilersTable, CopyAndAppend)
{
    specs_state specs;
    // Copies the built-in rows into a separate array owned by the specs state.
    copy_builtin_compilers(specs);
    ASSERT_EQ(specs.compiler_count, BUILTIN_COMPILER_COUNT);
    EXPECT_NE(specs.compilers, builtin_compilers);
    EXPECT_STREQ(specs.compilers[69].suffix, "@c++");
    // The new row lands at index 106 with a null cpp_spec, and a zero terminator follows it at
    // 107.
    append_compiler_entry(specs, strdup(".zz"), strdup("@c"));
    EXPECT_EQ(specs.compiler_count, BUILTIN_COMPILER_COUNT + 1);
    EXPECT_STREQ(specs.compilers[106].suffix, ".zz");
    EXPECT_EQ(specs.compilers[106].cpp_spec, nullptr);
    EXPECT_EQ(specs.compilers[107].suffix, nullptr);
    // Releasing frees the table and resets the pointer to null and the count to 0.
    release_compilers_table(specs);
    EXPECT_EQ(specs.compilers, nullptr);
    EXPECT_EQ(specs.compiler_count, 0);
}

}  // namespace
}  // namespace orv
