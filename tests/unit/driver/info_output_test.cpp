// The informational requests: which request wins, the -print- answers over a
// small installation on disk, the multilib listing over tables of texts,
// --help, --version and the -v configuration lines, and the fatal errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/build_configuration.h"
#include "driver/info_output.h"
#include "driver/multilib.h"
#include "driver/named_specs.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver/spec_setup.h"
#include "driver/switches.h"
#include "driver_test_support.h"
#include "options/option_apply.h"
#include "options/option_decode.h"
#include "scratch_dir.h"
#include "support/xalloc.h"

namespace orv {
namespace {

// The run state that the requests read.
run_state &info_run()
{
    // The one run state that ask() and every test here share; it outlives each test, so TearDown
    // releases it and SetUp fills again the fields the requests read.
    static run_state run;
    return run;
}

// The exact text -v writes to standard error, compared whole; its last line is the short form,
// which is used because SetUp sets the spec version to the driver's own 10.3.0.
const char configuration_lines[] =
    "Target: moxit\n"
    "Configured with: ../configure --host=moxit --target=moxit --prefix=/dev/env/MOXDIR "
    "--enable-languages=c,c++ --enable-threads=single\n"
    "Thread model: single\n"
    "Supported LTO compression algorithms: zlib\n"
    "orv version 10.3.0 (ORV) \n";

// What --version writes to standard output, ending in an empty line; under -v with inputs one more
// newline follows it.
const char version_text[] =
    "orv++ (ORV) 10.3.0\n"
    "Copyright (C) 2026 The ORV Project.\n"
    "This is free software; see the source for copying conditions.  There is NO\n"
    "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n"
    "\n";

// Status of print_requested_info plus what it wrote to each stream; 0 means the request was
// answered, and 1 means nothing final was printed and the run goes on.
struct info_result {
    int status;
    std::string out;
    std::string err;
};

class InfoOutput : public ::testing::Test {
protected:
    // Sets every option to its initial value and fills the installation suffixes and spec texts
    // that the requests read; the multilib select ". ;" is the single default entry that the
    // listing test calls "this build".
    void SetUp() override
    {
        set_up_driver_diagnostics();
        // The option obstack lives across tests, so it is started only if an earlier test has not
        // started it.
        if (!option_obstack_started())
            start_option_obstack();
        // Resets every option value and explicit mark, so no request left by an earlier test is
        // still set.
        init_options_struct(&active_option_values, &explicit_option_marks);
        root_ = scratch_.path();
        // Search lines insert these suffixes after each prefix, e.g. root/bin/ is also listed as
        // root/bin/moxit/10/.
        info_run().installation.machine_suffix = "moxit/10/";
        info_run().installation.target_machine_suffix = "moxit/";
        // Equal to the driver's version, so the configuration ends in the short "orv version
        // 10.3.0 (ORV)" line.
        info_run().named_specs.spec_text_version = "10.3.0";
        info_run().named_specs.spec_text_multilib = ". ;";
        info_run().named_specs.spec_text_multilib_exclusions = "";
        info_run().named_specs.spec_text_multilib_extra = "";
    }

    void TearDown() override
    {
        // Frees what the tests stored in the shared run state, then resets the other driver
        // globals, so the next test starts from SetUp's values alone.
        info_run().release();
        reset_driver_for_test();
    }

    // Creates name below the scratch root with the given mode and returns its full path, which the
    // -print- answers are compared with.
    std::string make_file(const std::string &name, mode_t mode)
    {
        return make_file_below(root_, name, mode);
    }

    // Captures both streams around one call; standard output is stored in a local before standard
    // error is read.
    static info_result ask()
    {
        CaptureStdout();
        CaptureStderr();
        int status = print_requested_info(info_run());
        std::string out = GetCapturedStdout();
        return {status, out, GetCapturedStderr()};
    }

    // A fresh directory with the "orv-info-" prefix that serves as the installation root; root_
    // keeps its path.
    orv::test::scratch_dir scratch_{"orv-info-"};
    std::string root_;
};

// With no request set, nothing is printed on either stream, and status 1 tells the caller to go on
// with the compilation.
TEST_F(InfoOutput, NothingRequestedGoesOn)
{
    info_result r = ask();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(InfoOutput, SearchDirsListsBeginWithEquals)
{
    // The last argument is 0 for the bin and lib prefixes and 1 for the os prefix; only the os
    // prefix takes the multilib OS directory, as the expected libraries line shows.
    insert_prefix(info_run().installation, &info_run().installation.exec_search_path,
                  (root_ + "/bin/").c_str(), nullptr, 1, 0, 0);
    insert_prefix(info_run().installation, &info_run().installation.startfile_search_path,
                  (root_ + "/lib/").c_str(), nullptr, 1, 0, 0);
    insert_prefix(info_run().installation, &info_run().installation.startfile_search_path,
                  (root_ + "/os/").c_str(), nullptr, 1, 0, 1);
    set_owned_text(info_run().installation.multilib_dir, "m64");
    set_owned_text(info_run().installation.multilib_os_dir, "../lib64");
    // -print-search-dirs is checked before the multilib queries, so only its three lines are
    // printed.
    active_option_values.x_print_search_dirs = 1;
    active_option_values.x_print_multi_directory = 1;  // loses to -print-search-dirs
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    // Programs: no multilib directories; libraries: with them, then the
    // second pass without.
    const std::string &d = root_;
    // Every list begins with "=" and ends each entry with ";" except the last. Each prefix is
    // listed with the machine suffix and then bare. In the first library pass the bare os prefix
    // takes "../lib64" in place of "m64", giving root/os/../lib64/.
    EXPECT_EQ(r.out, "install: /dev/env/MOXDIR/lib/orv/moxit/10/\n"
                     "programs: =" +
                         d + "/bin/moxit/10/;" + d +
                         "/bin/\n"
                         "libraries: =" +
                         d + "/lib/moxit/10/m64/;" + d + "/lib/m64/;" + d + "/os/moxit/10/m64/;" +
                         d + "/os/../lib64/;" + d + "/lib/moxit/10/;" + d + "/lib/;" + d +
                         "/os/moxit/10/;" + d + "/os/\n");

    // When exec_prefix is set, the install line shows it instead of the configured path; 33 is
    // "install: " (9) plus the 23-character prefix plus the newline.
    info_run().installation.exec_prefix = strdup_or_exit("/inst/lib/orv/moxit/10/");
    EXPECT_EQ(ask().out.substr(0, 33), "install: /inst/lib/orv/moxit/10/\n");
}

// With no prefixes inserted, each list is just "=" and the request still succeeds.
TEST_F(InfoOutput, SearchDirsOfEmptyPaths)
{
    active_option_values.x_print_search_dirs = 1;
    EXPECT_EQ(ask().out, "install: /dev/env/MOXDIR/lib/orv/moxit/10/\nprograms: =\nlibraries: =\n");
}

TEST_F(InfoOutput, FileNameFoundOrEchoed)
{
    // The file sits under the machine-suffixed form of the lib prefix, so the search finds it at
    // root/lib/moxit/10/liborv.a.
    std::string found = make_file("lib/moxit/10/liborv.a", 0644);
    insert_prefix(info_run().installation, &info_run().installation.startfile_search_path,
                  (root_ + "/lib/").c_str(), nullptr, 1, 0, 0);
    active_option_values.x_print_file_name_ = "liborv.a";
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, found + "\n");

    // A name found on no path is printed exactly as given.
    active_option_values.x_print_file_name_ = "libnone.a";
    EXPECT_EQ(ask().out, "libnone.a\n");
}

TEST_F(InfoOutput, ProgNameTakesTheLinkerSuffix)
{
    insert_prefix(info_run().installation, &info_run().installation.exec_search_path,
                  (root_ + "/bin/").c_str(), nullptr, 1, 0, 0);
    // Without any ld.plank on disk, the suffixed name itself is printed.
    info_run().command_line.linker_suffix = ".plank";
    active_option_values.x_print_prog_name_ = "ld";
    EXPECT_EQ(ask().out, "ld.plank\n");
    // The option value itself is replaced (by a copy that lives for the run).
    EXPECT_STREQ(active_option_values.x_print_prog_name_, "ld.plank");

    // The option is set back to "ld" because the previous ask replaced it; with an executable
    // bin/ld.plank present, its full path is printed.
    std::string linker = make_file("bin/ld.plank", 0755);
    active_option_values.x_print_prog_name_ = "ld";
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, linker + "\n");

    // Only "ld" takes the suffix; programs need execute access.
    make_file("bin/as", 0644);
    // bin/as exists but has mode 0644, so it is not taken and the bare name is echoed.
    active_option_values.x_print_prog_name_ = "as";
    EXPECT_EQ(ask().out, "as\n");
    // An executable as.exe is found for the name "as", so the program search also tries an ".exe"
    // ending.
    std::string assembler = make_file("bin/as.exe", 0755);
    EXPECT_EQ(ask().out, assembler + "\n");
}

TEST_F(InfoOutput, MultilibDirectoryQueries)
{
    struct query_case {
        // Pointer to the option_values flag that selects the query of this case.
        int32_t option_values::*option;
        const char *directory;  // the chosen one, or null
        // The installation field that the query reads.
        char **slot;
        const char *expected;
    };
    // A null directory prints "." for the two directory queries, but only an empty line for
    // -print-multiarch.
    const query_case cases[] = {
        {&option_values::x_print_multi_directory, nullptr, &info_run().installation.multilib_dir,
         ".\n"},
        {&option_values::x_print_multi_directory, "64", &info_run().installation.multilib_dir,
         "64\n"},
        {&option_values::x_print_multi_os_directory, nullptr,
         &info_run().installation.multilib_os_dir, ".\n"},
        {&option_values::x_print_multi_os_directory, "../lib64",
         &info_run().installation.multilib_os_dir, "../lib64\n"},
        {&option_values::x_print_multiarch, nullptr, &info_run().installation.multiarch_dir, "\n"},
        {&option_values::x_print_multiarch, "x86_64-moxit", &info_run().installation.multiarch_dir,
         "x86_64-moxit\n"},
    };
    for (const query_case &c : cases) {
        // Each case starts from fresh options, so exactly one query flag is set.
        init_options_struct(&active_option_values, &explicit_option_marks);
        active_option_values.*c.option = 1;
        // set_owned_text stores the case's directory, or null, in the field the query reads.
        set_owned_text(*c.slot, c.directory);
        info_result r = ask();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);
        // Set back to null, so the next case and TearDown find no leftover directory.
        set_owned_text(*c.slot, nullptr);
    }
}

// Without a sysroot nothing is printed, not even a newline; a suffix is appended directly after
// the sysroot, as in /sr/m64.
TEST_F(InfoOutput, SysrootAndItsSuffix)
{
    active_option_values.x_print_sysroot = 1;
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    info_run().installation.sysroot = "/sr";
    EXPECT_EQ(ask().out, "/sr\n");
    info_run().installation.sysroot_suffix = "/m64";
    EXPECT_EQ(ask().out, "/sr/m64\n");
}

TEST_F(InfoOutput, SysrootHeadersSuffix)
{
    // With a suffix spec configured but no suffix chosen, an empty line is printed.
    active_option_values.x_print_sysroot_headers_suffix = 1;
    info_run().named_specs.spec_text_sysroot_hdrs_suffix_spec = "%{m64:/h64}";
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
    info_run().installation.sysroot_hdrs_suffix = "/h64";
    EXPECT_EQ(ask().out, "/h64\n");

    // With an empty suffix spec the request is fatal and exits with status 1; the message names
    // the program as orv++.
    info_run().named_specs.spec_text_sysroot_hdrs_suffix_spec = "";
    EXPECT_EXIT(print_requested_info(info_run()), testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: not configured with sysroot "
                "headers suffix\n"
                "compilation terminated\\.\n$");
}

// One multilib listing case: the three spec texts, the options taken as given by default, and the
// full expected standard output.
struct listing_case {
    const char *select;
    const char *exclusions;
    const char *extra;
    // Options taken as given by default; the exclusions are matched against them as they are
    // written.
    std::vector<const char *> defaults;
    const char *expected;
};

// Each printed line is the entry's directory, then ";", then "@" before each option that is
// printed, e.g. "64 m64" becomes "64;@m64".
TEST_F(InfoOutput, MultilibListing)
{
    const listing_case cases[] = {
        // This build.
        {". ;", "", "", {}, ".;\n"},
        // Newlines between entries; '!' options are not printed; the
        // directory is cut at its first ':'.
        {". !m64 !mx32;\n64:../lib64:x86_64-moxit m64;\nx32:../libx32 mx32;\n",
         "",
         "",
         {},
         ".;\n64;@m64\nx32;@mx32\n"},
        // A ".:OSDIR" entry is hidden, a ".::ARCH" entry is not.
        {".:../lib32 ;.::i386-moxit m32;", "", "", {}, ".;@m32\n"},
        // An entry naming a default option is not listed; the exclusions take
        // the defaults as given.
        {". !m64;32 m32;64 m64;", "", "", {"m32"}, ".;\n64;@m64\n"},
        {". ;64 m64;64x m64 mx32;", "m64 mx32;", "", {}, ".;\n64;@m64\n"},
        {". ;64 m64;", "\nm32 m64;", "", {"m32"}, ".;\n"},
        // '!' is part of the option text on both sides.
        {". !m64;64 m64;", "!m64;", "", {}, "64;@m64\n"},
        // Options match whole: "m6" does not exclude "m64".
        {". ;64 m64;", "m6;", "", {}, ".;\n64;@m64\n"},
        // A repeated directory (compared as a file name) is listed once.
        {"a m1;A m2;b m3;a m4;", "", "", {}, "a;@m1\nb;@m3\na;@m4\n"},
        // The extra words follow every entry's options.
        {". ;64 m64;", "", "msoft  mfast", {}, ".;@msoft@mfast\n64;@m64@msoft@mfast\n"},
        {"", "", "", {}, ""},
    };
    // The texts and defaults of each case replace those of the case before it; nothing else in the
    // run state changes between cases.
    for (const listing_case &c : cases) {
        info_run().named_specs.spec_text_multilib = c.select;
        info_run().named_specs.spec_text_multilib_exclusions = c.exclusions;
        info_run().named_specs.spec_text_multilib_extra = c.extra;
        std::vector<multilib_default_option> defaults;
        // Each default is stored with its length. The run state is given only the vector's data
        // pointer, so the vector stays alive through this iteration's ask().
        for (const char *d : c.defaults)
            defaults.push_back({d, static_cast<int>(std::strlen(d))});
        info_run().specs.multilib_default_options = defaults.data();
        info_run().specs.multilib_default_count = static_cast<int>(defaults.size());
        // Fresh options for each case, with only -print-multi-lib set.
        init_options_struct(&active_option_values, &explicit_option_marks);
        active_option_values.x_print_multi_lib = 1;
        info_result r = ask();
        EXPECT_EQ(r.status, 0) << c.select;
        // The message shows the select and exclusion texts, so a failing row can be found.
        EXPECT_EQ(r.out, c.expected) << c.select << " / " << c.exclusions;
    }
    // Releases the specs state that the cases filled.
    info_run().specs.release();
}

TEST_F(InfoOutput, MalformedMultilibTextsAreFatal)
{
    active_option_values.x_print_multi_lib = 1;
    // "nodirectory" has no blank between a directory and its options, and the message quotes the
    // whole select text.
    info_run().named_specs.spec_text_multilib = ". ;nodirectory";
    EXPECT_EXIT(print_requested_info(info_run()), testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: multilib select '\\. ;nodirectory' is invalid\n");
    // Each entry must end in ";", so a select text whose last entry has no ";" is rejected.
    info_run().named_specs.spec_text_multilib = ". ;64 m64";
    EXPECT_EXIT(print_requested_info(info_run()), testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: multilib select '\\. ;64 m64' is invalid\n");
    info_run().named_specs.spec_text_multilib = ". ;";
    // Exclusion texts must also end in ";", so "m64;m32" is rejected while the select text is
    // valid.
    info_run().named_specs.spec_text_multilib_exclusions = "m64;m32";
    EXPECT_EXIT(print_requested_info(info_run()), testing::ExitedWithCode(1),
                "^orv\\+\\+: fatal error: multilib exclusion 'm64;m32' is invalid\n");
}

TEST_F(InfoOutput, HelpAlone)
{
    // --help alone prints the usage text, with its -v hint line and the bug-report paragraph, and
    // status 0 ends the run.
    info_run().command_line.help_requested = 1;
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: orv++ [options] file...\nOptions:\n"
                          "  -pass-exit-codes         Exit with highest error code from a phase.\n",
                          0),
              0u);
    EXPECT_NE(r.out.find("Display specific types of command line options.\n"
                         "  (Use '-v --help' to display command line options of sub-processes).\n"
                         "  --version                Display compiler version information.\n"),
              std::string::npos);
    const char tail[] =
        "                           guessing the language based on the file's extension.\n"
        "\n"
        "Options starting with -g, -f, -m, -O, -W, or --param are automatically\n"
        " passed on to the various sub-processes invoked by orv++.  In order to pass\n"
        " other options on to these processes the -W<letter> options must be used.\n"
        "\n"
        "For bug reporting instructions, please see:\n"
        "<https://orv.example.org/bugs/>.\n";
    // Makes sure the output is at least as long as the tail before substr takes the last part of
    // it.
    ASSERT_GE(r.out.size(), sizeof tail - 1);
    EXPECT_EQ(r.out.substr(r.out.size() - (sizeof tail - 1)), tail);
    // 58 lines of usage text, then the three of the bug-report paragraph.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 58 + 3);
}

// With -v and an input, the -v hint line and the bug-report paragraph are left out, the
// configuration goes to standard error, and status 1 lets the run go on.
TEST_F(InfoOutput, VerboseHelpGoesOnToTheConfiguration)
{
    info_run().command_line.help_requested = 1;
    active_option_values.x_v = 1;
    info_run().parsed.input_count = 1;  // the dummy input
    info_result r = ask();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("(Use '-v --help'"), std::string::npos);
    EXPECT_EQ(r.out.find("For bug reporting"), std::string::npos);
    // The usage text then ends at the -W<letter> paragraph and one empty line.
    const char tail[] = "options must be used.\n\n";
    EXPECT_EQ(r.out.substr(r.out.size() - (sizeof tail - 1)), tail);
    EXPECT_EQ(r.err, configuration_lines);
}

TEST_F(InfoOutput, Version)
{
    // --version alone prints the version text and nothing on standard error.
    info_run().command_line.version_requested = 1;
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, version_text);
    EXPECT_EQ(r.err, "");

    // Under -v with inputs: the version, an empty line, the configuration,
    // and the run goes on.
    active_option_values.x_v = 1;
    info_run().parsed.input_count = 1;
    r = ask();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(version_text) + "\n");
    EXPECT_EQ(r.err, configuration_lines);
}

TEST_F(InfoOutput, VerboseAlone)
{
    // -v with no inputs prints only the configuration, on standard error, and ends with status 0.
    active_option_values.x_v = 1;
    info_result r = ask();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, configuration_lines);

    // With inputs present, -v returns 1, so the compilation goes on.
    info_run().parsed.input_count = 2;
    EXPECT_EQ(ask().status, 1);
}

TEST_F(InfoOutput, ConfigurationVersionLine)
{
    struct version_case {
        const char *spec;
        const char *line;
    };
    const version_case cases[] = {
        {"10.3.0", "orv version 10.3.0 (ORV) \n"},
        {"10.3", "orv driver version 10.3.0 (ORV) executing orv version 10.3\n"},
        {"10.3.0.1", "orv driver version 10.3.0 (ORV) executing orv version 10.3.0.1\n"},
        {"9.1.0", "orv driver version 10.3.0 (ORV) executing orv version 9.1.0\n"},
    };
    for (const version_case &c : cases) {
        info_run().named_specs.spec_text_version = c.spec;
        CaptureStderr();
        // The version line is the last one written, so only the end of standard error is compared.
        print_build_configuration(stderr, info_run().named_specs.spec_text_version);
        std::string err = GetCapturedStderr();
        // Makes sure the output is at least as long as the expected line before its tail is taken.
        ASSERT_GE(err.size(), std::strlen(c.line));
        EXPECT_EQ(err.substr(err.size() - std::strlen(c.line)), c.line);
    }
}

}  // namespace
}  // namespace orv
