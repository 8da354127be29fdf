// The environment manager (the echo under -v, traces, restoring) and the
// variables the driver exports: the quoted option lists as a shell reads them
// back, the jobserver rewriting of MAKEFLAGS, HUBLINK_ORV,
// OFFLOAD_TARGET_NAMES, HUBLINK_LTO_RELAY and the search-path lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/compiler_driver.h"
#include "driver/driver_options.h"
#include "driver/env_manager.h"
#include "driver/named_specs.h"
#include "driver/process_command.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/switches.h"
#include "driver_test_support.h"
#include "options/option_apply.h"
#include "options/option_decode.h"
#include "scratch_dir.h"

namespace orv {
namespace {

// The environment keeps the texts handed to xput: they live in static storage.
char first_value[] = "ORV_TEST_ECHO=a b";
char old_value_replaced[] = "ORV_TEST_SAVED=new";
// set_once and set_twice change the same variable twice, and fresh_once and fresh_twice change one
// that was unset at first. restore must undo the changes in reverse to get each variable's first
// state back.
char set_once[] = "ORV_TEST_ORDER=1";
char set_twice[] = "ORV_TEST_ORDER=2";
char fresh_once[] = "ORV_TEST_FRESH=x";
char fresh_twice[] = "ORV_TEST_FRESH=y";
// This text has no "=", which xput treats as an internal error.
char without_equals[] = "ORV_TEST_NO_EQUALS";

// env and verbose_flag are globals that every test shares. Both set-up and tear-down clear them,
// so one test's tracing or saving never leaks into the next. As the tests show, the first
// set_flags argument makes xput save old values for restore, and the second turns on tracing of
// xput and getenv.
class EnvManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        verbose_flag = 0;
        env.set_flags(false, false);
    }

    void TearDown() override
    {
        verbose_flag = 0;
        env.set_flags(false, false);
    }
};

// A missing variable reads as "<unset>", so its absence can be compared like any other value.
std::string value_of(const char *name)
{
    const char *value = std::getenv(name);
    return value != nullptr ? value : "<unset>";
}

TEST_F(EnvManager, EchoesEachAssignmentUnderVerbose)
{
    verbose_flag = 1;
    CaptureStderr();
    // With verbose_flag set, xput echoes the whole NAME=VALUE text to standard error before
    // setting it.
    env.xput(first_value);
    EXPECT_EQ(GetCapturedStderr(), "ORV_TEST_ECHO=a b\n");
    EXPECT_EQ(value_of("ORV_TEST_ECHO"), "a b");

    verbose_flag = 0;
    CaptureStderr();
    // export_driver_name also sets HUBLINK_ORV. With verbose off nothing is echoed.
    compiler_driver driver(false, false);
    driver.export_driver_name("../bin/orv++");
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(value_of("HUBLINK_ORV"), "../bin/orv++");
}

TEST_F(EnvManager, EchoComesBeforeTheChange)
{
    setenv("ORV_TEST_SAVED", "old", 1);
    verbose_flag = 1;
    env.set_flags(true, true);
    CaptureStderr();
    // The trace line comes first, then the -v echo, and then the saved old value.
    env.xput(old_value_replaced);
    EXPECT_EQ(GetCapturedStderr(), "env_manager::xput (ORV_TEST_SAVED=new)\n"
                                   "ORV_TEST_SAVED=new\n"
                                   "saving old value: old\n");
    EXPECT_EQ(value_of("ORV_TEST_SAVED"), "new");

    CaptureStdout();
    // restore reports on standard output, not on standard error.
    env.restore();
    EXPECT_EQ(GetCapturedStdout(), "restoring saved key: ORV_TEST_SAVED value: old\n");
    EXPECT_EQ(value_of("ORV_TEST_SAVED"), "old");
}

TEST_F(EnvManager, RestoreUndoesTheLastChangeFirst)
{
    setenv("ORV_TEST_ORDER", "orig", 1);
    unsetenv("ORV_TEST_FRESH");
    env.set_flags(true, false);
    env.xput(set_once);
    env.xput(fresh_once);
    env.xput(set_twice);
    env.xput(fresh_twice);
    EXPECT_EQ(value_of("ORV_TEST_ORDER"), "2");
    EXPECT_EQ(value_of("ORV_TEST_FRESH"), "y");
    // ORV_TEST_ORDER goes back to "orig", not "1", and ORV_TEST_FRESH, which was unset before, is
    // removed.
    env.restore();
    EXPECT_EQ(value_of("ORV_TEST_ORDER"), "orig");
    EXPECT_EQ(value_of("ORV_TEST_FRESH"), "<unset>");
    // Nothing is left to undo.
    setenv("ORV_TEST_ORDER", "later", 1);
    // Saving is still on and nothing is recorded, so this restore changes nothing and does not
    // fail.
    env.restore();
    EXPECT_EQ(value_of("ORV_TEST_ORDER"), "later");
}

TEST_F(EnvManager, TracesReads)
{
    setenv("ORV_TEST_READ", "v", 1);
    unsetenv("ORV_TEST_MISSING");
    env.set_flags(false, true);
    CaptureStderr();
    EXPECT_STREQ(env.getenv("ORV_TEST_READ"), "v");
    EXPECT_EQ(env.getenv("ORV_TEST_MISSING"), nullptr);
    // A missing variable is traced as "(null)".
    EXPECT_EQ(GetCapturedStderr(), "env_manager::getenv (ORV_TEST_READ) -> v\n"
                                   "env_manager::getenv (ORV_TEST_MISSING) -> (null)\n");
    env.set_flags(false, false);
    CaptureStderr();
    env.getenv("ORV_TEST_READ");
    EXPECT_EQ(GetCapturedStderr(), "");
}

TEST_F(EnvManager, MisuseIsAnInternalError)
{
    EXPECT_EXIT(
        {
            env.set_flags(true, false);
            env.xput(without_equals);
        },
        testing::ExitedWithCode(4), "internal compiler error");
    // Each EXPECT_EXIT runs in its own child, where set-up has cleared the flags. So restore while
    // saving is off is also an internal error, with status 4.
    EXPECT_EXIT(env.restore(), testing::ExitedWithCode(4), "internal compiler error");
}

TEST_F(EnvManager, CompareDebugSetsSourceDateEpochWithoutEcho)
{
    // Under -fcompare-debug the driver's option handler sets the variable
    // directly, without the manager, so -v does not echo it.
    if (!option_obstack_started())
        start_option_obstack();
    char program[] = "orv++";
    char option[] = "-fcompare-debug";
    char *argv[] = {program, option, nullptr};
    parsed_option *decoded = nullptr;
    uint32_t count = 0;
    // The program name is entry 0 of the decoded array, so two entries come back and the option
    // itself is decoded[1].
    decode_argument_vector(2, argv, OPTCLASS_DRIVER, &decoded, &count);
    ASSERT_EQ(count, 2u);

    unsetenv("SOURCE_DATE_EPOCH");
    verbose_flag = 1;
    CaptureStderr();
    run_state run;
    // The handlers are bound to this local run_state, which release frees at the end.
    driver_handler_set handlers = driver_option_handlers(run);
    driver_handle_option(&active_option_values, &explicit_option_marks, &decoded[1],
                         OPTCLASS_DRIVER, 0, 0, &handlers.set, global_diagnostic_engine, nullptr);
    // The handler sets the variable without going through the manager, so nothing is echoed even
    // with verbose on.
    EXPECT_EQ(GetCapturedStderr(), "");
    std::string epoch = value_of("SOURCE_DATE_EPOCH");
    EXPECT_FALSE(epoch.empty());
    EXPECT_EQ(epoch.find_first_not_of("0123456789"), std::string::npos) << epoch;

    free(decoded);
    run.release();
    unsetenv("SOURCE_DATE_EPOCH");
}

// The words a POSIX shell makes of the value of VARIABLE, one per line in
// brackets: what a stage program that splits the list gets.
std::string shell_words(const char *variable)
{
    // "eval set --" makes the shell parse the variable's value with its own quoting rules. Each
    // resulting word is then printed in brackets, which makes empty words visible. The child reads
    // the variable from the environment it inherits through popen.
    std::string command = std::string("sh -c 'eval \"set -- $") + variable +
                          "\"; for w in \"$@\"; do printf \"[%s]\\n\" \"$w\"; done'";
    FILE *pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string words;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        words.append(buffer, n);
    // A status of 0 means the shell ran without failing. The value that eval parsed did not make
    // it exit with an error.
    EXPECT_EQ(pclose(pipe), 0);
    return words;
}

// One switch to put into the table: its text, its arguments and the live_flags value written onto
// the new entry.
struct switch_spec {
    const char *text;
    std::vector<const char *> args;
    unsigned live_flags;
};

class ExportedOptions : public EnvManager {
protected:
    void TearDown() override
    {
        // The switch arguments and the assembler option texts are freed here before run_ is
        // released.
        clear_switches();
        for (uint32_t i = 0; i < vec_length(run_.parsed.assembler_options); i++)
            free((*run_.parsed.assembler_options)[i]);
        vec_free(run_.parsed.assembler_options);
        run_.release();
        EnvManager::TearDown();
    }

    void clear_switches()
    {
        for (int i = 0; i < run_.parsed.switches.count; i++)
            free(run_.parsed.switches.entries[i].args);
        // Resetting the count lets the same table be filled again for the next case.
        run_.parsed.switches.count = 0;
    }

    void fill_switches(const std::vector<switch_spec> &list)
    {
        clear_switches();
        for (const switch_spec &entry : list) {
            append_switch(run_.parsed, entry.text, static_cast<int>(entry.args.size()),
                          entry.args.data(), false, true);
            // live_flags is overwritten after the append, so each entry carries exactly the flags
            // from its spec.
            run_.parsed.switches.entries[run_.parsed.switches.count - 1].live_flags =
                entry.live_flags;
        }
    }

    run_state run_;
};

TEST_F(ExportedOptions, SwitchesAreQuotedForTheChildren)
{
    // Each word is put in single quotes, and a quote inside becomes '\''. For example, -DX='a'
    // gives '-DX=' \' 'a' \' '' run together. A switch skipped under %< writes nothing, but its
    // separating blank stays, which gives the two blanks in "'-a'  '-c'".
    struct {
        const char *name;
        std::vector<switch_spec> table;
        const char *expected;
    } cases[] = {
        {"empty table", {}, ""},
        {"plain switches and arguments",
         {{"-O2", {}, 0}, {"-o", {"a b"}, 1}, {"-Xfoo", {"x", "y z"}, 0}},
         "'-O2' '-o' 'a b' '-Xfoo' 'x' 'y z'"},
        {"quote in a switch", {{"-DX='a'", {}, 0}}, "'-DX='\\''a'\\'''"},
        {"quote in an argument", {{"-include", {"it's"}, 0}}, "'-include' 'it'\\''s'"},
        {"backslashes and tabs stay", {{"-Ia\\b", {"c\td"}, 0}}, "'-Ia\\b' 'c\td'"},
        {"a switch removed by %< leaves its blanks",
         {{"-a", {}, 0}, {"-b", {"arg"}, 0x4}, {"-c", {}, 0}},
         "'-a'  '-c'"},
        {"a removed first switch leaves a leading blank",
         {{"-a", {}, 0x4}, {"-b", {}, 0}},
         " '-b'"},
        {"kept for the driver by %>, or only cancelled: written",
         {{"-a", {}, 0x4 | 0x10}, {"-b", {}, 0x10}, {"-c", {}, 0x8}, {"-d", {}, 0x2}},
         "'-a' '-b' '-c' '-d'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // fill_switches clears the table first, so each case starts from an empty table.
        fill_switches(c.table);
        export_switches_for_children(run_);
        EXPECT_EQ(value_of("HUBLINK_ORV_OPTIONS"), c.expected);
    }
}

TEST_F(ExportedOptions, SwitchesReachAShellAsWords)
{
    // Quotes, backslashes, "$" and backquotes must come back from the shell unchanged, with
    // nothing expanded.
    fill_switches({{"-DMSG='it''s \"x\"'", {}, 0},
                   {"-o", {"dir with blank/a b.o"}, 0},
                   {"-Ic:\\dir\\", {"'", "\\'", "$HOME `id`"}, 0}});
    verbose_flag = 1;
    CaptureStderr();
    export_switches_for_children(run_);
    std::string value = value_of("HUBLINK_ORV_OPTIONS");
    // Under -v the export echoes exactly the value it set.
    EXPECT_EQ(GetCapturedStderr(), "HUBLINK_ORV_OPTIONS=" + value + "\n");
    EXPECT_EQ(shell_words("HUBLINK_ORV_OPTIONS"), "[-DMSG='it''s \"x\"']\n"
                                                  "[-o]\n[dir with blank/a b.o]\n"
                                                  "[-Ic:\\dir\\]\n[']\n[\\']\n[$HOME `id`]\n");
}

TEST_F(ExportedOptions, AssemblerOptionsAreQuotedTheSameWay)
{
    unsetenv("HUBLINK_AS_OPTIONS");
    // An empty option list leaves HUBLINK_AS_OPTIONS unset rather than setting it to the empty
    // text.
    export_assembler_options(run_);
    EXPECT_EQ(value_of("HUBLINK_AS_OPTIONS"), "<unset>");

    for (const char *option : {"-a", "", "x y", "it's", "back\\slash", "'"})
        append_assembler_option(run_.parsed, option, std::strlen(option));
    verbose_flag = 1;
    CaptureStderr();
    export_assembler_options(run_);
    // The empty option becomes '', and a lone quote becomes ''\''', which is the empty quoted text
    // followed by an escaped quote and an empty quoted text.
    const char *expected = "'-a' '' 'x y' 'it'\\''s' 'back\\slash' ''\\'''";
    EXPECT_EQ(GetCapturedStderr(), std::string("HUBLINK_AS_OPTIONS=") + expected + "\n");
    EXPECT_EQ(value_of("HUBLINK_AS_OPTIONS"), expected);
    EXPECT_EQ(shell_words("HUBLINK_AS_OPTIONS"), "[-a]\n[]\n[x y]\n[it's]\n[back\\slash]\n[']\n");
}

TEST_F(EnvManager, JobserverWordIsDroppedWhenItCannotBeUsed)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string r = std::to_string(fds[0]);
    const std::string w = std::to_string(fds[1]);
    // Descriptors that are certainly closed.
    close(900);
    close(901);
    struct {
        std::string value;
        const char *expected;  // null: left as it is
    } cases[] = {
        {"-j4 --jobserver-auth=900,901 -k", "-j4  -k"},
        {"-j4 --jobserver-auth=900,901", "-j4 "},
        {"--jobserver-auth=900,901", ""},
        {"-j4 --jobserver-auth=" + r + "," + w + " -k", nullptr},
        {"-j4 --jobserver-auth=0," + w, "-j4 "},
        {"--jobserver-auth=" + r + ",900 -s", " -s"},
        {"--jobserver-auth=" + w + ",-1", ""},
        {"-j --jobserver-auth=fifo:/tmp/jobs -k", "-j  -k"},
        {"-k -j4", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("MAKEFLAGS", c.value.c_str(), 1);
        verbose_flag = 1;
        CaptureStderr();
        check_jobserver_descriptors();
        std::string echoed = GetCapturedStderr();
        if (c.expected == nullptr) {
            EXPECT_EQ(echoed, "");
            EXPECT_EQ(value_of("MAKEFLAGS"), c.value);
        } else {
            // A rewritten value is set through the manager, so -v echoes it.
            EXPECT_EQ(echoed, std::string("MAKEFLAGS=") + c.expected + "\n");
            EXPECT_EQ(value_of("MAKEFLAGS"), c.expected);
        }
    }
    unsetenv("MAKEFLAGS");
    // With MAKEFLAGS unset, the check sets nothing.
    check_jobserver_descriptors();
    EXPECT_EQ(value_of("MAKEFLAGS"), "<unset>");
    close(fds[0]);
    close(fds[1]);
}

TEST_F(EnvManager, OffloadTargetsAreExportedUnlessEmpty)
{
    compiler_driver driver(false, false);
    unsetenv("OFFLOAD_TARGET_NAMES");
    driver.state.command_line.offload_target_list = nullptr;
    driver.export_offload_targets();
    EXPECT_EQ(value_of("OFFLOAD_TARGET_NAMES"), "<unset>");

    // -foffload=disable leaves the empty text.
    driver.state.command_line.offload_target_list = strdup("");
    driver.export_offload_targets();
    // After the export call the list is null, whether or not anything was exported.
    EXPECT_EQ(driver.state.command_line.offload_target_list, nullptr);
    EXPECT_EQ(value_of("OFFLOAD_TARGET_NAMES"), "<unset>");

    driver.state.command_line.offload_target_list = strdup("a:b");
    driver.export_offload_targets();
    EXPECT_EQ(driver.state.command_line.offload_target_list, nullptr);
    EXPECT_EQ(value_of("OFFLOAD_TARGET_NAMES"), "a:b");
}

class ExportedPaths : public EnvManager {
protected:
    void SetUp() override
    {
        EnvManager::SetUp();
        root_ = scratch_.path();
        // This machine suffix makes the export look under the machine-specific subdirectories too.
        // The scratch directory does not have them.
        run_.installation.machine_suffix = "moxit/10/";
    }

    void TearDown() override
    {
        run_.installation.machine_suffix = "";
        clear_search_path(&run_.installation.exec_search_path);
        clear_search_path(&run_.installation.startfile_search_path);
        run_.release();
        EnvManager::TearDown();
    }

    // Creates the directory NAME below the test directory; returns its path
    // with a final '/'.
    std::string make_directory(const std::string &name)
    {
        std::string path = root_ + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
        return path + "/";
    }

    orv::test::scratch_dir scratch_{"orv-env-"};
    std::string root_;
    run_state run_;
};

TEST_F(ExportedPaths, LtoRelayNameIsEscapedAndExported)
{
    // The built-in spec text is kept to show that it is not replaced when no relay program is
    // found.
    const char *const builtin = run_.named_specs.spec_text_lto_relay;
    unsetenv("HUBLINK_LTO_RELAY");
    std::string missing = make_directory("empty");
    // An empty directory on the program path holds no lto-relay, so nothing is exported.
    insert_prefix(run_.installation, &run_.installation.exec_search_path, missing.c_str(), nullptr,
                  1, 0, 0);
    export_lto_relay_location(run_);
    EXPECT_EQ(value_of("HUBLINK_LTO_RELAY"), "<unset>");
    EXPECT_EQ(run_.named_specs.spec_text_lto_relay, builtin);

    std::string dir = make_directory("with blank\tand tab");
    std::string program = dir + "lto-relay";
    // An executable script stands in the second directory so that the lookup finds it there.
    std::ofstream(program) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    insert_prefix(run_.installation, &run_.installation.exec_search_path, dir.c_str(), nullptr, 1,
                  0, 0);
    export_lto_relay_location(run_);
    // Each blank and tab of the whole name is escaped, the test folder's too.
    std::string escaped;
    // The expected value puts a backslash before each blank and tab of the full path.
    for (char c : program)
        escaped += c == ' ' || c == '\t' ? std::string{'\\', c} : std::string(1, c);
    EXPECT_NE(escaped.find("/with\\ blank\\\tand\\ tab/lto-relay"), std::string::npos);
    EXPECT_EQ(value_of("HUBLINK_LTO_RELAY"), escaped);
    ASSERT_NE(run_.named_specs.spec_text_lto_relay, nullptr);
    EXPECT_EQ(std::string(run_.named_specs.spec_text_lto_relay), escaped);
    // The relay spec text was replaced, and resetting the named specs frees it.
    reset_named_specs(run_.named_specs);
}

TEST_F(ExportedPaths, SearchPathsAreExportedForTheLink)
{
    // Only existing directories are listed: not the machine-specific
    // subdirectories here, nor a prefix that is gone.
    std::string programs = make_directory("programs");
    std::string libraries = make_directory("libraries");
    insert_prefix(run_.installation, &run_.installation.exec_search_path, programs.c_str(), nullptr,
                  1, 0, 0);
    // This prefix is never created, so the export must leave it out.
    insert_prefix(run_.installation, &run_.installation.exec_search_path,
                  (root_ + "/gone/").c_str(), nullptr, 1, 0, 0);
    insert_prefix(run_.installation, &run_.installation.startfile_search_path, libraries.c_str(),
                  nullptr, 1, 0, 1);
    verbose_flag = 1;
    CaptureStderr();
    export_search_path_variables(run_);
    // Each list holds just the one existing directory, with its trailing "/".
    EXPECT_EQ(GetCapturedStderr(),
              "COMPILER_PATH=" + programs + "\nLIBRARY_PATH=" + libraries + "\n");
    EXPECT_EQ(value_of("COMPILER_PATH"), programs);
    EXPECT_EQ(value_of("LIBRARY_PATH"), libraries);
}

}  // namespace
}  // namespace orv
