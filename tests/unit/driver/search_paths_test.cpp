// The search paths: insertion order, the candidates of a walk, file look-up
// with the ".exe" rule, export as a list and the directory test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "diagnostics_setup.h"
#include "driver/run_state.h"
#include "driver/search_paths.h"
#include "driver_test_support.h"
#include "platform/files.h"
#include "scratch_dir.h"

namespace orv {
namespace {

// The installation record the tests work on.
installation_state &installation()
{
    // One record is shared by every test in the process; TearDown releases it so no entries carry
    // over.
    static installation_state state;
    return state;
}

class SearchPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        set_up_driver_diagnostics();
        root_ = scratch_.path();
        // Candidates are built from these two suffixes: "moxit/10/" is the machine suffix and
        // "moxit/" the target machine suffix.
        installation().machine_suffix = "moxit/10/";
        installation().target_machine_suffix = "moxit/";
    }

    void TearDown() override
    {
        installation().release();
        // Driver state that outlives the record, such as diagnostics, is reset as well.
        reset_driver_for_test();
    }

    // Creates the file (with its directories) below the test directory.
    std::string make_file(const std::string &name, mode_t mode = 0755)
    {
        // Returns the full path of the new file, which the look-up tests compare against.
        return make_file_below(root_, name, mode);
    }

    void make_directory(const std::string &name)
    {
        std::error_code error;
        // The error_code form turns a failure into a test failure instead of an exception.
        std::filesystem::create_directories(root_ + "/" + name, error);
        ASSERT_FALSE(error) << name;
    }

    orv::test::scratch_dir scratch_{"orv-paths-"};
    std::string root_;
};

std::vector<std::string> prefixes(const search_path &path)
{
    std::vector<std::string> result;
    for (const search_path_entry *entry = path.head; entry != nullptr; entry = entry->next)
        result.push_back(entry->prefix);
    return result;
}

void *record_candidate(char *directory, void *data)
{
    // Returns null for every directory; the walk visits every candidate and itself returns null,
    // as walk() checks.
    static_cast<std::vector<std::string> *>(data)->push_back(directory);
    return nullptr;
}

std::vector<std::string> walk(const search_path &path, bool multilib)
{
    std::vector<std::string> candidates;
    EXPECT_EQ(walk_prefix_dirs(installation(), &path, multilib, 0, record_candidate, &candidates),
              nullptr);
    return candidates;
}

TEST_F(SearchPaths, BPrefixesComeFirstInCommandLineOrder)
{
    // The arguments after the prefix are, in order, a component, a priority, the machine-suffix
    // rule and os_multilib. Priority 0 entries go ahead of priority 1 ones, and equal priorities
    // keep insertion order.
    insert_prefix(installation(), &installation().exec_search_path, "/std/one/", nullptr, 1, 0, 0);
    insert_prefix(installation(), &installation().exec_search_path, "/b/first/", nullptr, 0, 0, 0);
    insert_prefix(installation(), &installation().exec_search_path, "/std/two/", nullptr, 1, 0, 0);
    insert_prefix(installation(), &installation().exec_search_path, "/b/second/", nullptr, 0, 0, 0);
    EXPECT_EQ(prefixes(installation().exec_search_path),
              (std::vector<std::string>{"/b/first/", "/b/second/", "/std/one/", "/std/two/"}));
    // max_length is the longest prefix's length: "/b/second/" has 10 characters.
    EXPECT_EQ(installation().exec_search_path.max_length, 10);
}

TEST_F(SearchPaths, CandidatesFollowTheMachineSuffixRules)
{
    insert_prefix(installation(), &installation().exec_search_path, "/x/", nullptr, 1, 0, 0);
    insert_prefix(installation(), &installation().exec_search_path, "/y/", nullptr, 1, 1, 0);
    insert_prefix(installation(), &installation().exec_search_path, "/z/", nullptr, 1, 2, 0);
    // Rule 0 gives the machine directory and then the bare prefix, rule 1 gives the machine
    // directory only, and rule 2 gives the machine directory and then the target machine
    // directory.
    EXPECT_EQ(walk(installation().exec_search_path, true),
              (std::vector<std::string>{"/x/moxit/10/", "/x/", "/y/moxit/10/", "/z/moxit/10/",
                                        "/z/moxit/"}));
    // With a multiarch directory set, a walk without the multilib flag inserts it between the
    // machine directory and the bare prefix, but only for the rule 0 entry.
    set_owned_text(installation().multiarch_dir, "i386-moxit");
    EXPECT_EQ(walk(installation().exec_search_path, false),
              (std::vector<std::string>{"/x/moxit/10/", "/x/i386-moxit/", "/x/", "/y/moxit/10/",
                                        "/z/moxit/10/", "/z/moxit/"}));
}

TEST_F(SearchPaths, MultilibDirectoriesAndTheSecondPass)
{
    insert_prefix(installation(), &installation().startfile_search_path, "/x/", nullptr, 1, 0, 0);
    insert_prefix(installation(), &installation().startfile_search_path, "/w/", nullptr, 1, 0, 1);
    insert_prefix(installation(), &installation().startfile_search_path, "/v/", nullptr, 1, 2, 0);
    // Each candidate gets "m32" appended. The bare candidate of the os_multilib entry /w/ uses
    // "../lib32" instead, while its machine directory still gets m32. A second pass then repeats
    // the walk without either directory.
    set_owned_text(installation().multilib_dir, "m32");
    set_owned_text(installation().multilib_os_dir, "../lib32");
    EXPECT_EQ(walk(installation().startfile_search_path, true),
              (std::vector<std::string>{"/x/moxit/10/m32/", "/x/m32/", "/w/moxit/10/m32/",
                                        "/w/../lib32/", "/v/moxit/10/m32/", "/v/moxit/m32/",
                                        // Again without the multilib directories.
                                        "/x/moxit/10/", "/x/", "/w/moxit/10/", "/w/",
                                        "/v/moxit/10/", "/v/moxit/"}));

    // Only a multilib directory: the second pass skips the OS-multilib
    // directories it has already seen.
    set_owned_text(installation().multilib_os_dir, ".");
    EXPECT_EQ(walk(installation().startfile_search_path, true),
              (std::vector<std::string>{"/x/moxit/10/m32/", "/x/m32/", "/w/moxit/10/m32/", "/w/",
                                        "/v/moxit/10/m32/", "/v/moxit/m32/", "/x/moxit/10/", "/x/",
                                        "/w/moxit/10/", "/v/moxit/10/", "/v/moxit/"}));

    // Only an OS directory: the second pass skips the machine directories.
    set_owned_text(installation().multilib_dir, nullptr);
    set_owned_text(installation().multilib_os_dir, "../lib32");
    EXPECT_EQ(walk(installation().startfile_search_path, true),
              (std::vector<std::string>{"/x/moxit/10/", "/x/", "/w/moxit/10/", "/w/../lib32/",
                                        "/v/moxit/10/", "/v/moxit/", "/w/"}));

    // Without the multilib flag there is one pass.
    EXPECT_EQ(walk(installation().startfile_search_path, false),
              (std::vector<std::string>{"/x/moxit/10/", "/x/", "/w/moxit/10/", "/w/",
                                        "/v/moxit/10/", "/v/moxit/"}));
}

TEST_F(SearchPaths, ProgramsAreFoundWithExeFirst)
{
    // One rule 0 prefix, so root_/moxit/10/ is searched before root_ itself.
    insert_prefix(installation(), &installation().exec_search_path, (root_ + "/").c_str(), nullptr,
                  1, 0, 0);
    make_directory("moxit/10/as.exe");  // a directory is never taken for a program
    std::string machine_as = make_file("moxit/10/as");
    std::string bare_exe = make_file("as.exe");
    make_file("as");

    // The machine directory comes first. There "as.exe" is a directory and is passed over, so the
    // plain "as" is found. Once that file is removed, root_'s "as.exe" wins over its "as".
    char *found = locate_file_on_prefixes(installation(), &installation().exec_search_path, "as",
                                          MOXIT_X_OK, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), machine_as);
    std::free(found);

    std::remove(machine_as.c_str());
    found = locate_file_on_prefixes(installation(), &installation().exec_search_path, "as",
                                    MOXIT_X_OK, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), bare_exe);
    std::free(found);

    // Read access tries no ".exe".
    make_file("crt0.o.exe");
    // A read look-up does not try the ".exe" name, so crt0.o.exe does not match crt0.o. "ld"
    // exists nowhere, so its look-up returns null.
    EXPECT_EQ(locate_file_on_prefixes(installation(), &installation().exec_search_path, "crt0.o",
                                      MOXIT_R_OK, false),
              nullptr);
    EXPECT_EQ(locate_file_on_prefixes(installation(), &installation().exec_search_path, "ld",
                                      MOXIT_X_OK, false),
              nullptr);
}

TEST_F(SearchPaths, AnAbsoluteNameIsOnlyTestedItself)
{
    std::string file = make_file("lib/crt0.o");
    // With the last argument true and an absolute name, the file is tested at that name, and the
    // empty startfile path plays no part.
    char *found = locate_file_on_prefixes(installation(), &installation().startfile_search_path,
                                          file.c_str(), MOXIT_R_OK, true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), file);
    std::free(found);
    std::string missing = root_ + "/lib/missing.o";
    EXPECT_EQ(locate_file_on_prefixes(installation(), &installation().startfile_search_path,
                                      missing.c_str(), MOXIT_R_OK, true),
              nullptr);
}

TEST_F(SearchPaths, ExportBuildsTheList)
{
    // An empty path still yields the name and '='.
    EXPECT_STREQ(export_prefix_list(installation(), &installation().exec_search_path,
                                    "COMPILER_PATH", true, false),
                 "COMPILER_PATH=");

    // Only root_/bin/moxit/10 exists on disk. With the fourth argument true, candidates that are
    // not directories are left out, which drops both /no/such/dir/ entries. With false, every
    // candidate is listed, joined by ';'.
    make_directory("bin/moxit/10");
    insert_prefix(installation(), &installation().exec_search_path, (root_ + "/bin/").c_str(),
                  nullptr, 1, 0, 0);
    insert_prefix(installation(), &installation().exec_search_path, "/no/such/dir/", nullptr, 1, 0,
                  0);
    EXPECT_EQ(std::string(export_prefix_list(installation(), &installation().exec_search_path,
                                             "COMPILER_PATH", true, false)),
              "COMPILER_PATH=" + root_ + "/bin/moxit/10/;" + root_ + "/bin/");
    EXPECT_EQ(std::string(export_prefix_list(installation(), &installation().exec_search_path, "",
                                             false, false)),
              "=" + root_ + "/bin/moxit/10/;" + root_ +
                  "/bin/;/no/such/dir/moxit/10/;/no/such/dir/");
}

TEST_F(SearchPaths, DirectoryTest)
{
    make_directory("d");
    std::string file = make_file("f");
    struct {
        std::string path;
        bool linker;
        bool expected;
    } cases[] = {
        {root_ + "/d", false, true},
        {root_ + "/d/", false, true},
        {root_ + "/d/", true, true},
        {file, false, false},
        {root_ + "/missing/", false, false},
        {"/usr/lib/", false, true},
        {"/usr/lib", true, false},  // the linker searches it anyway
        {"/usr/lib/", true, false},
        {"/USR/Lib/", true, false},  // compared as file names
        {"/lib/", true, false},
        {"/usr//lib/", true, true},
    };
    // For the linker, "/usr/lib" and "/lib" in any case or trailing-slash form count as no
    // directory. "/usr//lib/" does not match them textually, so it is tested on disk and is one.
    for (const auto &c : cases)
        EXPECT_EQ(path_is_directory(installation(), c.path.c_str(), c.linker), c.expected)
            << c.path << " linker " << c.linker;
}

// A directory in which a look-up found a file is a directory for the rest of
// the run without another system call (the test moves it away to see that no
// call is made); a new run asks again, and the linker's exclusions still hold.
TEST_F(SearchPaths, DirectoryTestAnswersFromFoundFiles)
{
    insert_prefix(installation(), &installation().exec_search_path, (root_ + "/").c_str(), nullptr,
                  1, 0, 0);
    make_file("moxit/10/as");
    char *found = locate_file_on_prefixes(installation(), &installation().exec_search_path, "as",
                                          MOXIT_X_OK, false);
    ASSERT_NE(found, nullptr);
    std::free(found);
    std::string directory = root_ + "/moxit/10/";
    std::string moved = root_ + "/moved";
    // Once the directory is renamed away, only the look-up's record can answer true, with or
    // without the trailing '/'.
    ASSERT_EQ(std::rename(directory.c_str(), moved.c_str()), 0);
    EXPECT_TRUE(path_is_directory(installation(), directory.c_str(), false));
    EXPECT_TRUE(path_is_directory(installation(), (root_ + "/moxit/10").c_str(), false));
    // "moxit/1" is a shorter name than the recorded directory and does not match it, so it is
    // tested on disk, where it does not exist.
    EXPECT_FALSE(path_is_directory(installation(), (root_ + "/moxit/1").c_str(), false));

    installation().release();
    // release drops what the look-up recorded, so the test reaches the disk again and finds
    // nothing.
    EXPECT_FALSE(path_is_directory(installation(), directory.c_str(), false));
}

TEST_F(SearchPaths, SysrootPrefixes)
{
    // Without a sysroot, the path is entered unchanged. With sysroot "/sr/", "/lib/" becomes
    // "/sr/lib/", sharing one slash at the join.
    insert_sysroot_prefix(installation(), "/usr/lib/", nullptr);
    installation().sysroot = "/sr/";
    insert_sysroot_prefix(installation(), "/lib/", "BINKIT");
    installation().sysroot_suffix = "/sfx";
    insert_sysroot_prefix(installation(), "c:/lib/", nullptr);
    EXPECT_EQ(prefixes(installation().startfile_search_path),
              (std::vector<std::string>{"/usr/lib/", "/sr/lib/", "/sr/sfxc:/lib/"}));
    for (const search_path_entry *entry = installation().startfile_search_path.head;
         entry != nullptr; entry = entry->next) {
        // Every sysroot entry gets priority 1, machine-suffix rule 0 and os_multilib set.
        EXPECT_EQ(entry->priority, 1);
        EXPECT_EQ(entry->require_machine_suffix, 0);
        EXPECT_EQ(entry->os_multilib, 1);
    }
    // A relative path ends the run with status 1.
    EXPECT_EXIT(insert_sysroot_prefix(installation(), "rel/lib/", nullptr),
                testing::ExitedWithCode(1),
                "orv\\+\\+: fatal error: system path .rel/lib/. is not absolute");
}

}  // namespace
}  // namespace orv
