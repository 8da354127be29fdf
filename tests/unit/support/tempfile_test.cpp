#include "platform/files.h"
#include "scratch_dir.h"
#include "support/tempfile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using namespace orv;

namespace {

const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// Each test chooses the directory afresh, with TMPDIR, TMP and TEMP as it
// sets them; the variables are restored afterwards.
class TempFile : public testing::Test {
protected:
    const char *names[3] = {"TMPDIR", "TMP", "TEMP"};
    std::string saved[3];
    bool had[3];
    void SetUp() override
    {
        for (int i = 0; i < 3; i++) {
            const char *v = std::getenv(names[i]);
            had[i] = v != nullptr;
            saved[i] = had[i] ? v : "";
            unsetenv(names[i]);
        }
        forget_directory();
    }
    void TearDown() override
    {
        for (int i = 0; i < 3; i++) {
            if (had[i])
                setenv(names[i], saved[i].c_str(), 1);
            else
                unsetenv(names[i]);
        }
        forget_directory();
    }
    static void forget_directory()
    {
        std::free(cached_temp_directory);
        cached_temp_directory = nullptr;
    }
    static std::string chosen_with(const char *tmpdir, const char *tmp, const char *temp)
    {
        forget_directory();
        const char *values[3] = {tmpdir, tmp, temp};
        const char *vars[3] = {"TMPDIR", "TMP", "TEMP"};
        for (int i = 0; i < 3; i++) {
            if (values[i] != nullptr)
                setenv(vars[i], values[i], 1);
            else
                unsetenv(vars[i]);
        }
        return choose_temp_directory();
    }
};

// PATH's real absolute name, links followed.
std::string real(const std::string &path)
{
    char *resolved = realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return result;
}

// Checks that NAME is DIRECTORY + PREFIX + six alphabet characters + SUFFIX
// and names an empty regular file that only its owner may read and write.
void expect_fresh_file(const std::string &name, const std::string &directory,
                       const std::string &prefix, const std::string &suffix)
{
    ASSERT_EQ(name.size(), directory.size() + prefix.size() + 6 + suffix.size()) << name;
    EXPECT_EQ(name.compare(0, directory.size(), directory), 0) << name;
    EXPECT_EQ(name.compare(directory.size(), prefix.size(), prefix), 0) << name;
    for (size_t i = directory.size() + prefix.size(); i < name.size() - suffix.size(); i++)
        EXPECT_NE(std::strchr(alphabet, name[i]), nullptr) << name;
    EXPECT_EQ(name.compare(name.size() - suffix.size(), suffix.size(), suffix), 0) << name;
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace

TEST_F(TempFile, DirectoryIsTheFirstUsableCandidate)
{
    orv::test::scratch_dir a("tempfile_test"), b("tempfile_test");
    const std::string real_a = real(a.path()) + "/", real_b = real(b.path()) + "/";
    EXPECT_EQ(chosen_with(a.path().c_str(), b.path().c_str(), nullptr), real_a);
    EXPECT_EQ(chosen_with("/no/such/dir", b.path().c_str(), a.path().c_str()), real_b);
    EXPECT_EQ(chosen_with(nullptr, nullptr, (b.path() + "/").c_str()), real_b);
    EXPECT_EQ(chosen_with("", "/no/such", a.path().c_str()), real_a);
    // A file is not a directory, even one that may be read, written and run.
    EXPECT_EQ(chosen_with("/etc/passwd", nullptr, a.path().c_str()), real_a);
    const std::string program = b.path() + "/program";
    ASSERT_EQ(close(open(program.c_str(), O_CREAT | O_WRONLY, 0700)), 0);
    EXPECT_EQ(chosen_with(program.c_str(), nullptr, a.path().c_str()), real_a);
    // The choice is kept for the rest of the run.
    setenv("TMPDIR", b.path().c_str(), 1);
    EXPECT_EQ(std::string(choose_temp_directory()), real_a);
}

// A candidate is taken only where no other user can replace what the run
// puts there: its owner is the process's user or root, and no other user
// may write it unless it is sticky. Each row is a directory's owner and mode,
// and whether it is taken before the fallback.
TEST_F(TempFile, DirectoryThatAnotherUserControlsIsNeverTaken)
{
    const uid_t other = geteuid() == 0 ? 4242 : 0;
    struct row {
        bool mine;
        mode_t mode;
        bool taken;
    } const rows[] = {
        {true, 0700, true},   {true, 0755, true},    {true, 01777, true},
        {true, 0770, false},  {true, 0777, false},   {true, 0722, false},
        {false, 0700, false}, {false, 01777, false}, {false, 0777, false},
    };
    for (const row &r : rows) {
        orv::test::scratch_dir candidate("tempfile_test"), fallback("tempfile_test");
        if (!r.mine && geteuid() != 0)
            continue;  // a directory of another user cannot be made
        ASSERT_EQ(chmod(candidate.path().c_str(), r.mode), 0);
        if (!r.mine)
            ASSERT_EQ(chown(candidate.path().c_str(), other, gid_t(-1)), 0);
        std::string chosen =
            chosen_with(candidate.path().c_str(), fallback.path().c_str(), nullptr);
        EXPECT_EQ(chosen, real(r.taken ? candidate.path() : fallback.path()) + "/")
            << (r.mine ? "mine " : "another user's ") << std::oct << r.mode;
    }
    // "c:" in the working directory is held to the same rule.
    orv::test::scratch_dir work("tempfile_test");
    char *old_cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    orv::moxit_forget_working_directory();
    ASSERT_EQ(mkdir("c:", 0777), 0);
    ASSERT_EQ(chmod("c:", 0777), 0);
    const std::string chosen = chosen_with(nullptr, nullptr, nullptr);
    ASSERT_EQ(chdir(old_cwd), 0);
    orv::moxit_forget_working_directory();
    std::free(old_cwd);
    EXPECT_EQ(chosen.find("c:"), std::string::npos) << chosen;
}

TEST_F(TempFile, DriveRootComesBeforeTheSystemDirectories)
{
    orv::test::scratch_dir work("tempfile_test");
    char *old_cwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    orv::moxit_forget_working_directory();
    ASSERT_EQ(mkdir("c:", 0755), 0);  // "c:/" is usable here
    const std::string chosen = chosen_with(nullptr, nullptr, nullptr);
    char *name = create_temp_file(".s");
    const std::string made = name;
    std::free(name);
    ASSERT_EQ(chdir(old_cwd), 0);
    orv::moxit_forget_working_directory();
    std::free(old_cwd);
    EXPECT_EQ(chosen, real(work.path()) + "/c:/");
    expect_fresh_file(made, real(work.path()) + "/c:/", "cc", ".s");
    // Without it, the first existing system directory is taken.
    const std::string fallback = chosen_with(nullptr, nullptr, nullptr);
    EXPECT_TRUE(fallback == "/var/tmp/" || fallback == "/usr/tmp/" || fallback == "/tmp/")
        << fallback;
}

// A candidate is resolved once to its real absolute name, which every
// temporary name then lies under, and taken only when no folder on that
// name, from the root down, can be written by another user unless it is
// sticky: then nothing on the way can be renamed away or re-pointed under
// the run. Each row makes FOLDER (below the scratch folder, with MODE and,
// as root, OWNER) holding the private folder "inner", and the link "link"
// to "inner"; the candidate is CANDIDATE below the scratch folder, and
// "inner" is taken or the fallback is.
TEST_F(TempFile, CandidateIsTakenByItsRealPathWhenNoOtherUserControlsIt)
{
    orv::test::scratch_dir scratch("tempfile_test"), fallback("tempfile_test");
    char resolved[orv::MOXIT_NAME_MAX];
    if (orv::moxit_private_directory(scratch.path().c_str(), resolved) != 0)
        GTEST_SKIP() << "another user may change the scratch folder " << scratch.path();
    const uid_t other = 4242;
    struct row {
        const char *name;
        mode_t mode;
        bool another_owner;
        const char *candidate;
        bool taken;
    } const rows[] = {
        {"a private folder", 0755, false, "folder/inner", true},
        {"a link to it", 0755, false, "folder/link", true},
        {"a link in a folder all may write", 0777, false, "folder/link", false},
        {"a link in a sticky folder", 01777, false, "folder/link", true},
        {"a folder all may write", 0777, false, "folder/inner", false},
        {"a folder its group may write", 0775, false, "folder/inner", false},
        {"a sticky folder", 01777, false, "folder/inner", true},
        {"another user's folder", 0755, true, "folder/inner", false},
        {"another user's sticky folder", 01777, true, "folder/inner", false},
        {"\"c:\" a link to it", 0755, false, "c:", true},
    };
    char *old_cwd = getcwd(nullptr, 0);
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        if (r.another_owner && geteuid() != 0)
            continue;  // a folder of another user cannot be made
        orv::test::scratch_dir work("tempfile_test");
        const std::string folder = work.file("folder"), inner = folder + "/inner";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(inner.c_str(), 0700), 0);
        ASSERT_EQ(symlink("inner", (folder + "/link").c_str()), 0);
        ASSERT_EQ(symlink("folder/inner", work.file("c:").c_str()), 0);
        ASSERT_EQ(chmod(folder.c_str(), r.mode), 0);
        if (r.another_owner)
            ASSERT_EQ(chown(folder.c_str(), other, gid_t(-1)), 0);
        std::string chosen;
        char *name = nullptr;
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        orv::moxit_forget_working_directory();
        if (std::strcmp(r.candidate, "c:") == 0) {
            // The fixed list after "c:/" must not come first.
            chosen = chosen_with(nullptr, nullptr, nullptr);
        } else {
            chosen = chosen_with(work.file(r.candidate).c_str(), fallback.path().c_str(), nullptr);
        }
        name = create_temp_file(".s");
        ASSERT_EQ(chdir(old_cwd), 0);
        orv::moxit_forget_working_directory();
        ASSERT_NE(name, nullptr);
        const std::string made = name;
        std::free(name);
        if (r.taken) {
            EXPECT_EQ(chosen, real(inner) + "/");
            expect_fresh_file(made, real(inner) + "/", "cc", ".s");
        } else if (std::strcmp(r.candidate, "c:") != 0) {
            EXPECT_EQ(chosen, real(fallback.path()) + "/");
        }
        ASSERT_EQ(unlink(made.c_str()), 0);
        ASSERT_EQ(chown(folder.c_str(), geteuid(), gid_t(-1)), 0);
    }
    std::free(old_cwd);
}

TEST_F(TempFile, CreatesEmptyPrivateFiles)
{
    orv::test::scratch_dir dir("tempfile_test");
    setenv("TMPDIR", dir.path().c_str(), 1);
    char *name = create_temp_file(".s");
    expect_fresh_file(name, dir.path() + "/", "cc", ".s");
    std::free(name);
    name = create_temp_file_with_prefix("orv", nullptr);
    expect_fresh_file(name, dir.path() + "/", "orv", "");
    std::free(name);
    name = create_temp_file_with_prefix("", ".out.txt");
    expect_fresh_file(name, dir.path() + "/", "", ".out.txt");
    std::free(name);
}

TEST_F(TempFile, NamesNeverRepeat)
{
    orv::test::scratch_dir dir("tempfile_test");
    setenv("TMPDIR", dir.path().c_str(), 1);
    std::set<std::string> seen;
    for (int i = 0; i < 3000; i++) {
        char *name = create_temp_file(".o");
        EXPECT_TRUE(seen.insert(name).second) << name;
        std::free(name);
    }
}

// Processes running at the same time in the same directory never get the
// same file: creation is exclusive, and a taken name moves on to the next.
TEST_F(TempFile, ConcurrentProcessesNeverShareAFile)
{
    orv::test::scratch_dir dir("tempfile_test");
    setenv("TMPDIR", dir.path().c_str(), 1);
    const int processes = 4, files = 300;
    pid_t children[processes];
    for (int p = 0; p < processes; p++) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            for (int i = 0; i < files; i++)
                std::free(create_temp_file(".t"));
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    int count = 0;
    DIR *d = opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent *e = readdir(d))
        count += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(count, processes * files);
}

TEST_F(TempFile, UniqueFileTemplates)
{
    orv::test::scratch_dir dir("tempfile_test");
    // Malformed templates are refused and left as they are.
    const struct {
        const char *text;
        int suffix_length;
    } bad[] = {{"XXXXX", 0},  {"abc", 0}, {"fooXXXXXX.s", 1}, {"fooXXXXXX.s", 3},
               {"XXXXXX", 7}, {"", 0},    {"aXXXXXXb", -1}};
    for (const auto &b : bad) {
        std::string t = b.text;
        EXPECT_EQ(create_unique_file(t.data(), b.suffix_length), -1) << b.text;
        EXPECT_EQ(t, b.text);
    }

    std::string good = dir.path() + "/fooXXXXXX.s";
    const int fd = create_unique_file(good.data(), 2);
    ASSERT_GE(fd, 0);
    expect_fresh_file(good.c_str(), dir.path() + "/", "foo", ".s");
    EXPECT_EQ(write(fd, "x", 1), 1);  // opened for writing
    close(fd);

    // An error other than "exists" stops at once and empties the template.
    std::string missing = dir.path() + "/no/such/XXXXXX";
    EXPECT_EQ(create_unique_file(missing.data(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(missing[0], '\0');
}

TEST_F(TempFile, UncreatableFileIsNull)
{
    cached_temp_directory = strdup("/no/such/dir/");
    errno = 0;
    EXPECT_EQ(create_temp_file(".s"), nullptr);
    EXPECT_EQ(errno, ENOENT);
}
