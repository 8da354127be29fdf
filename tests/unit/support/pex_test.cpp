/*
 * Tests the process pipeline layer on its default back end, which has no pipes, so consecutive
 * stages are joined through temporary files named from a temp base or made in TMPDIR. The file
 * defines its own dup2, close and fcntl. These count descriptor duplications and can fail one
 * chosen call, so tests can check that the parent's standard descriptors are put back after any
 * failure. The Pex fixture makes a scratch directory the temporary directory. At teardown it
 * compares the standard descriptors, and the set of open descriptors, with those seen at setup.
 * The last tests copy pex_dos_backend, replace single hooks, and pass the copy to
 * pex_create_common to drive pipes and wait failures.
 */
#include "support/pex.h"
#include "support/pex_backend.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "scratch_dir.h"
#include "shell_word.h"
#include "support/tempfile.h"

using namespace orv;

// The descriptor calls of the program pass through these definitions, which
// count them and, when a fault is armed, make one of them fail: the N-th
// "dup" (fcntl F_DUPFD_CLOEXEC), "dup2" or "close" after arming. A failing
// close still releases the descriptor, as Linux does.
namespace {

// The armed fault: the call name to match (null when disarmed), which matching call fails, the
// errno to set, how many matching calls have been seen, and whether it has fired.
struct descriptor_fault {
    const char *call = nullptr;
    int occurrence = 0;
    int error = 0;
    int seen = 0;
    bool fired = false;
};
// Shared by the wrappers and the tests. TearDown resets it, so a fault that was armed but never
// fired cannot reach the next test.
descriptor_fault fault;
// Counted whether or not a fault fires; tests compare these before and after a call.
int dup_calls = 0;
int dup2_calls = 0;

// The fault fires on the occurrence-th matching call from now on; a new arm replaces any earlier
// one.
void arm_fault(const char *call, int occurrence, int error)
{
    fault = descriptor_fault{call, occurrence, error, 0, false};
}

// Only calls with the armed name are counted. On the chosen one, the fault records fired and
// disarms by nulling call, so at most one call fails per arming. For arm_fault("dup2", 4, ...) the
// first three dup2 calls pass and the fourth fails.
bool fault_fires(const char *call)
{
    if (fault.call == nullptr || std::strcmp(fault.call, call) != 0)
        return false;
    if (++fault.seen != fault.occurrence)
        return false;
    fault.fired = true;
    fault.call = nullptr;
    return true;
}

// RTLD_NEXT finds the next definition after this executable in lookup order, which for these three
// names is the C library's, so the wrappers can forward to it.
template <typename F>
F real_function(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int dup2(int from, int to) noexcept
{
    // Looked up once, on the first call, and kept in a function-local static; close and fcntl do
    // the same.
    static auto real_dup2 = real_function<int (*)(int, int)>("dup2");
    dup2_calls++;
    // A failing dup2 returns -1 without touching either descriptor.
    if (fault_fires("dup2")) {
        errno = fault.error;
        return -1;
    }
    return real_dup2(from, to);
}

extern "C" int close(int fd)
{
    static auto real_close = real_function<int (*)(int)>("close");
    // The real close runs before errno is set, so the descriptor is released and the real call's
    // errno cannot overwrite the injected one.
    if (fault_fires("close")) {
        real_close(fd);
        errno = fault.error;
        return -1;
    }
    return real_close(fd);
}

extern "C" int fcntl(int fd, int command, ...)
{
    static auto real_fcntl = real_function<int (*)(int, int, ...)>("fcntl");
    va_list arguments;
    va_start(arguments, command);
    // Exactly one variadic argument is read and passed on as a pointer-sized value, whatever the
    // command.
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    // Only duplicating commands are counted and can fail. F_GETFD, F_GETFL and the others pass
    // straight through, so the descriptor probes below never use up an occurrence.
    if (command == F_DUPFD_CLOEXEC || command == F_DUPFD) {
        dup_calls++;
        if (fault_fires("dup")) {
            errno = fault.error;
            return -1;
        }
    }
    return real_fcntl(fd, command, argument);
}

namespace {

// What identifies an open standard descriptor.
struct descriptor_state {
    bool open = false;
    dev_t device = 0;
    ino_t inode = 0;
    int descriptor_flags = 0;
    int status_flags = 0;
    // Defaulted equality compares every field. A standard descriptor that now refers to another
    // file, or whose close-on-exec or status flags changed, counts as different.
    bool operator==(const descriptor_state &) const = default;
};

// A descriptor that fstat rejects is left in the default, closed state.
std::array<descriptor_state, 3> standard_descriptors()
{
    std::array<descriptor_state, 3> result;
    for (int fd = 0; fd < 3; fd++) {
        struct stat st;
        if (fstat(fd, &st) != 0)
            continue;
        result[fd] = {true, st.st_dev, st.st_ino, fcntl(fd, F_GETFD), fcntl(fd, F_GETFL)};
    }
    return result;
}

// Probes descriptors 0 through 1023 with F_GETFD, which succeeds only on open ones. With
// inherited_only, descriptors marked close-on-exec are left out, giving the set a child would
// inherit.
std::set<int> open_descriptors(bool inherited_only = false)
{
    std::set<int> result;
    for (int fd = 0; fd < 1024; fd++) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && !(inherited_only && (flags & FD_CLOEXEC) != 0))
            result.insert(fd);
    }
    return result;
}

// Returns the whole file as bytes; a missing file gives an empty string.
std::string read_file(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

// A null-terminated argument vector for /bin/sh -c; only the script pointer is stored, so the
// script must outlive the object.
struct shell {
    const char *argv[4];
    explicit shell(const char *script) : argv{"/bin/sh", "-c", script, nullptr} {}
};

// The status word StatusWords expects for its signal cases: the number shifted left eight bits,
// e.g. 292 << 8 = 74752.
constexpr int signal_status(int moxit_signal)
{
    return moxit_signal << 8;
}

// Every test runs in a scratch directory that is also the temporary
// directory, and checks at the end that the parent's standard descriptors are
// the same and that no descriptor was left open.
class Pex : public testing::Test {
protected:
    // Declared before dir, so the scratch directory exists when dir copies its path.
    orv::test::scratch_dir scratch{"pex_test"};
    std::string dir = scratch.path();
    std::string saved_tmpdir;
    bool had_tmpdir = false;
    std::array<descriptor_state, 3> standard_before;
    std::set<int> open_before;

    // TMPDIR is saved and pointed at the scratch directory, and the cached temporary directory is
    // dropped. The descriptor snapshots are taken last, after that setup.
    void SetUp() override
    {
        const char *tmpdir = std::getenv("TMPDIR");
        had_tmpdir = tmpdir != nullptr;
        saved_tmpdir = had_tmpdir ? tmpdir : "";
        setenv("TMPDIR", dir.c_str(), 1);
        forget_temp_directory();
        standard_before = standard_descriptors();
        open_before = open_descriptors();
    }
    // The checks come first. Then any fault is cleared and TMPDIR restored, and the cache is
    // dropped again, so later tests do not keep the scratch directory.
    void TearDown() override
    {
        EXPECT_EQ(standard_descriptors(), standard_before);
        EXPECT_EQ(open_descriptors(), open_before);
        fault = descriptor_fault{};
        if (had_tmpdir)
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        forget_temp_directory();
    }
    static void forget_temp_directory()
    {
        // Freed and nulled, so the next temporary name is made under the TMPDIR in force at that
        // time, as TemporaryNames expects.
        std::free(cached_temp_directory);
        cached_temp_directory = nullptr;
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    // The temp base passed by tests that use one; temporary names made from it start with this
    // text.
    std::string base() const { return dir + "/stage"; }
};

TEST_F(Pex, SingleFinalStageKeepsTheParentDescriptorsWithoutCopies)
{
    pex_pipeline *p = pex_create(PEX_WANT_PIPES, "pex_test", nullptr);
    EXPECT_EQ(p->flags, 0);  // no pipes on this platform
    // Counts saved, so the run can be checked to have made no duplications at all.
    const int dups = dup_calls, dup2s = dup2_calls;
    const char *argv[] = {"/bin/true", nullptr};
    int error = -1;
    // A final stage with no input, output or error name runs on the parent's own descriptors, so
    // neither fcntl duplication nor dup2 is needed.
    EXPECT_EQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/true", argv, nullptr, nullptr, &error),
              nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(dup_calls, dups);
    EXPECT_EQ(dup2_calls, dup2s);
    EXPECT_EQ(p->child_count, 1);
    int status = -1;
    // pex_gather_status returns 1 on success and 0 on failure; here the one child's status is 0.
    EXPECT_EQ(pex_gather_status(p, 1, &status), 1);
    EXPECT_EQ(status, 0);
    pex_destroy(p);
}

TEST_F(Pex, StatusWords)
{
    struct {
        const char *script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 1", 1},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", signal_status(292)},
        {"kill -KILL $$", signal_status(296)},
        {"kill -USR1 $$", signal_status(299)},
    };
    // Exit codes come back unchanged. A child killed by a signal is expected as signal_status of
    // the number in its case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        pex_pipeline *p = pex_create(0, "pex_test", nullptr);
        shell command(c.script);
        int error;
        EXPECT_EQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/sh", command.argv, "/dev/null",
                                "/dev/null", &error),
                  nullptr);
        int status = -1;
        EXPECT_EQ(pex_gather_status(p, 1, &status), 1);
        EXPECT_EQ(status, c.status);
        pex_destroy(p);
    }
    // /bin/false through the PATH search.
    pex_pipeline *p = pex_create(0, "pex_test", nullptr);
    const char *argv[] = {"false", nullptr};
    int error;
    EXPECT_EQ(pex_run_stage(p, PEX_FINAL_STAGE | PEX_PATH_SEARCH, "false", argv, nullptr, nullptr,
                            &error),
              nullptr);
    // Three slots for one child: the gather still returns 1, puts the exit code of false in the
    // first slot, and sets the slots past the child count to 0, overwriting the -1s.
    int statuses[3] = {-1, -1, -1};
    EXPECT_EQ(pex_gather_status(p, 3, statuses), 1);
    EXPECT_EQ(statuses[0], 1);
    EXPECT_EQ(statuses[1], 0);
    EXPECT_EQ(statuses[2], 0);
    pex_destroy(p);
}

// Two stages joined by a temporary file made from the temp base; the first
// stage's error goes to a file, the second reads the first's output.
TEST_F(Pex, TwoStagesThroughATemporaryFile)
{
    // Runs once without and once with PEX_KEEP_TEMPS; only the second pass leaves the temporary
    // file after pex_destroy.
    for (int flags : {0, int(PEX_KEEP_TEMPS)}) {
        SCOPED_TRACE(flags);
        const std::string b = base(), out = path("out"), err = path("err");
        pex_pipeline *p = pex_create(flags, "pex_test", b.c_str());
        shell first("echo one; echo warning >&2");
        int error;
        // With no output name, a non-final stage writes to a fresh temporary file. Its name is the
        // base plus six characters, and it becomes next_input_name.
        ASSERT_EQ(pex_run_stage(p, 0, "/bin/sh", first.argv, nullptr, err.c_str(), &error),
                  nullptr);
        ASSERT_NE(p->next_input_name, nullptr);
        const std::string temp = p->next_input_name;
        EXPECT_EQ(temp.size(), b.size() + 6);
        EXPECT_EQ(temp.compare(0, b.size(), b), 0);
        EXPECT_EQ(read_file(temp), "one\n");
        shell second("cat; echo two");
        // The final stage reads that file as standard input; afterwards next_input is -1.
        ASSERT_EQ(
            pex_run_stage(p, PEX_FINAL_STAGE, "/bin/sh", second.argv, out.c_str(), nullptr, &error),
            nullptr);
        EXPECT_EQ(p->next_input, -1);
        EXPECT_EQ(read_file(out), "one\ntwo\n");
        EXPECT_EQ(read_file(err), "warning\n");
        int statuses[2];
        // Two slots for two stages: the call returns 1 and both statuses are 0.
        EXPECT_EQ(pex_gather_status(p, 2, statuses), 1);
        EXPECT_EQ(statuses[0], 0);
        EXPECT_EQ(statuses[1], 0);
        pex_destroy(p);
        EXPECT_EQ(file_exists(temp), flags == PEX_KEEP_TEMPS);
        // Only the PEX_KEEP_TEMPS pass still has the file here; in the other pass the remove
        // simply finds nothing.
        std::remove(temp.c_str());
    }
}

TEST_F(Pex, StageOutputNamesAndSuffixes)
{
    const std::string b = base(), out = path("named");
    pex_pipeline *p = pex_create(0, "pex_test", b.c_str());
    int error;
    // A non-final stage with the caller's own name: it is the next input and
    // is deleted at the end.
    shell first("echo a");
    ASSERT_EQ(pex_run_stage(p, 0, "/bin/sh", first.argv, out.c_str(), nullptr, &error), nullptr);
    // Pointer equality: the caller's string itself, not a copy, is stored as the next input name.
    EXPECT_EQ(p->next_input_name, out.c_str());
    // A non-final stage with a suffix: base + suffix.
    shell second("cat; echo b");
    ASSERT_EQ(pex_run_stage(p, PEX_NAME_IS_SUFFIX, "/bin/sh", second.argv, ".mid", nullptr, &error),
              nullptr);
    EXPECT_EQ(std::string(p->next_input_name), b + ".mid");
    // The final stage with a suffix.
    shell third("cat; echo c");
    ASSERT_EQ(pex_run_stage(p, PEX_FINAL_STAGE | PEX_NAME_IS_SUFFIX, "/bin/sh", third.argv, ".end",
                            nullptr, &error),
              nullptr);
    EXPECT_EQ(read_file(b + ".end"), "a\nb\nc\n");
    pex_destroy(p);
    EXPECT_FALSE(file_exists(out));
    EXPECT_FALSE(file_exists(b + ".mid"));
    // Only the final stage's output outlives pex_destroy; both intermediate files, the
    // caller-named one and the suffixed one, are deleted.
    EXPECT_TRUE(file_exists(b + ".end"));

    // Without a temp base the final stage's suffix is the whole name.
    const std::string solo = path("solo");
    pex_pipeline *q = pex_create(0, "pex_test", nullptr);
    ASSERT_EQ(pex_run_stage(q, PEX_FINAL_STAGE | PEX_NAME_IS_SUFFIX, "/bin/sh", first.argv,
                            solo.c_str(), nullptr, &error),
              nullptr);
    pex_destroy(q);
    EXPECT_EQ(read_file(solo), "a\n");
}

TEST_F(Pex, TemporaryNames)
{
    const std::string b = base();
    const std::string templated = b + "XXXXXX";
    pex_pipeline *plain = pex_create(0, "pex_test", nullptr);
    pex_pipeline *based = pex_create(0, "pex_test", b.c_str());
    pex_pipeline *with_template = pex_create(0, "pex_test", templated.c_str());
    const std::string missing_base = dir + "/missing/stage";
    pex_pipeline *broken = pex_create(0, "pex_test", missing_base.c_str());
    const std::string temp_dir = dir + "/";

    struct {
        pex_pipeline *pipeline;
        int flags;
        const char *name;
        std::string prefix;  // of the result, followed by six unique characters
        const char *suffix;
        bool created;
    } cases[] = {
        {plain, 0, nullptr, temp_dir + "cc", "", true},
        {plain, PEX_NAME_IS_SUFFIX, ".s", temp_dir + "cc", ".s", true},
        {based, 0, nullptr, b, "", true},
        {with_template, 0, nullptr, b, "", true},
    };
    // Each result is a new name distinct from the argument, with six unique characters after the
    // prefix and any suffix after those. A plain pipeline uses TMPDIR plus "cc". A base ending in
    // XXXXXX yields the same prefix as the bare base, with the Xs replaced.
    for (const auto &c : cases) {
        const char *name = pex_stage_temp_name(c.pipeline, c.flags, c.name);
        ASSERT_NE(name, nullptr);
        const std::string s = name;
        SCOPED_TRACE(s);
        EXPECT_NE(name, c.name);
        EXPECT_EQ(s.size(), c.prefix.size() + 6 + std::strlen(c.suffix));
        EXPECT_EQ(s.compare(0, c.prefix.size(), c.prefix), 0);
        EXPECT_NE(s.substr(c.prefix.size(), 6), "XXXXXX");
        EXPECT_EQ(s.substr(s.size() - std::strlen(c.suffix)), c.suffix);
        EXPECT_EQ(file_exists(s), c.created);
        std::remove(name);
        // The name is released with free; the const_cast only drops the qualifier of the return
        // type.
        std::free(const_cast<char *>(name));
    }
    // Base + suffix, without a unique part and without a file.
    const char *suffixed = pex_stage_temp_name(based, PEX_NAME_IS_SUFFIX, ".o");
    EXPECT_EQ(std::string(suffixed), b + ".o");
    EXPECT_FALSE(file_exists(suffixed));
    std::free(const_cast<char *>(suffixed));
    // A plain name is used as it is.
    const char *own = "own-name";
    // Pointer equality again: a name without PEX_NAME_IS_SUFFIX comes back as the caller's own
    // pointer, so it is not freed.
    EXPECT_EQ(pex_stage_temp_name(based, 0, own), own);
    // No unique file can be made in a missing directory.
    EXPECT_EQ(pex_stage_temp_name(broken, 0, nullptr), nullptr);
    int error = -1;
    shell command("echo x");
    // The same failure seen through pex_run_stage: a fixed message, error left at 0 rather than an
    // errno, and no child started.
    EXPECT_STREQ(pex_run_stage(broken, 0, "/bin/sh", command.argv, nullptr, nullptr, &error),
                 "could not create temporary file");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(broken->child_count, 0);
    for (pex_pipeline *p : {plain, based, with_template, broken})
        pex_destroy(p);
}

TEST_F(Pex, NullDeviceAppendAndStderrIntoStdout)
{
    int error;
    // The null device takes output and error and stays a device.
    pex_pipeline *p = pex_create(0, "pex_test", nullptr);
    shell noisy("echo x; echo y >&2");
    EXPECT_EQ(
        pex_run_stage(p, PEX_FINAL_STAGE, "/bin/sh", noisy.argv, "/dev/null", "/dev/null", &error),
        nullptr);
    pex_destroy(p);
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // /dev/null was neither replaced nor removed; it is still a character device after taking
    // output and error.
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // Two runs appending, then one truncating.
    const std::string out = path("run.out"), err = path("run.err");
    const char *scripts[] = {"echo 1; echo e1 >&2", "echo 2; echo e2 >&2"};
    for (const char *script : scripts) {
        pex_pipeline *q = pex_create(0, "pex_test", nullptr);
        shell command(script);
        // With both append flags, the second run adds to the first run's files.
        EXPECT_EQ(pex_run_stage(q, PEX_FINAL_STAGE | PEX_APPEND_OUT | PEX_APPEND_ERR, "/bin/sh",
                                command.argv, out.c_str(), err.c_str(), &error),
                  nullptr);
        pex_destroy(q);
    }
    EXPECT_EQ(read_file(out), "1\n2\n");
    EXPECT_EQ(read_file(err), "e1\ne2\n");
    struct stat created;
    ASSERT_EQ(stat(out.c_str(), &created), 0);
    // The test expects mode 0600 on the output file the pipeline created.
    EXPECT_EQ(created.st_mode & 0777, 0600u);
    pex_pipeline *r = pex_create(0, "pex_test", nullptr);
    shell again("echo 3; echo e3 >&2");
    // Without the append flags the same names are truncated, so only the third run's lines remain.
    EXPECT_EQ(
        pex_run_stage(r, PEX_FINAL_STAGE, "/bin/sh", again.argv, out.c_str(), err.c_str(), &error),
        nullptr);
    pex_destroy(r);
    EXPECT_EQ(read_file(out), "3\n");
    EXPECT_EQ(read_file(err), "e3\n");

    // Standard error joins standard output.
    const std::string both = path("both");
    pex_pipeline *s = pex_create(0, "pex_test", nullptr);
    shell mixed("echo out; echo err >&2; echo out2");
    // The merged file keeps the order in which the shell wrote the three lines.
    EXPECT_EQ(pex_run_stage(s, PEX_FINAL_STAGE | PEX_STDERR_INTO_STDOUT, "/bin/sh", mixed.argv,
                            both.c_str(), nullptr, &error),
              nullptr);
    pex_destroy(s);
    EXPECT_EQ(read_file(both), "out\nerr\nout2\n");
}

TEST_F(Pex, EnvironmentVector)
{
    const char *environment[] = {"PEX_VALUE=abc", "PATH=/usr/bin:/bin", nullptr};
    struct {
        const char *program;
        int flags;
    } cases[] = {{"/bin/sh", 0}, {"sh", PEX_PATH_SEARCH}};
    // An absolute program and one found with PEX_PATH_SEARCH both see PEX_VALUE from the given
    // vector, so the environment reaches the child on both spawn paths.
    for (const auto &c : cases) {
        const std::string out = path("env.out");
        pex_pipeline *p = pex_create(0, "pex_test", nullptr);
        const char *argv[] = {c.program, "-c", "echo \"$PEX_VALUE\"", nullptr};
        int error;
        EXPECT_EQ(pex_run_stage_env(p, PEX_FINAL_STAGE | c.flags, c.program, argv, environment,
                                    out.c_str(), nullptr, &error),
                  nullptr);
        pex_destroy(p);
        EXPECT_EQ(read_file(out), "abc\n");
    }
}

// The program cannot be started: the spawn call's name and errno come back,
// no child counts, and the descriptors redirected for it are restored.
TEST_F(Pex, ProgramThatCannotBeStarted)
{
    const char *environment[] = {"A=b", nullptr};
    struct {
        const char *program;
        int flags;
        const char *const *environment;
        const char *message;
    } cases[] = {
        {"/no/such/program", 0, nullptr, "spawnv"},
        {"no-such-program-for-pex", PEX_PATH_SEARCH, nullptr, "spawnvp"},
        {"/no/such/program", 0, environment, "spawnv"},
        {"no-such-program-for-pex", PEX_PATH_SEARCH, environment, "spawnvp"},
    };
    const std::string out = path("out"), err = path("err");
    // Each case runs twice, once without redirection and once with output and error files, so the
    // restoring of redirected descriptors after the failed spawn is checked too. The message is
    // the failing spawn call's name, which changes with PEX_PATH_SEARCH but not with an
    // environment.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        for (const char *output : {static_cast<const char *>(nullptr), out.c_str()}) {
            pex_pipeline *p = pex_create(0, "pex_test", nullptr);
            const char *argv[] = {c.program, nullptr};
            int error = 0;
            EXPECT_STREQ(pex_run_stage_env(p, PEX_FINAL_STAGE | c.flags, c.program, argv,
                                           c.environment, output, output ? err.c_str() : nullptr,
                                           &error),
                         c.message);
            EXPECT_EQ(error, ENOENT);
            EXPECT_EQ(p->child_count, 0);
            EXPECT_EQ(standard_descriptors(), standard_before);
            int status = -1;
            // No child is counted, yet gathering still returns 1 and reports status 0 for the
            // requested slot.
            EXPECT_EQ(pex_gather_status(p, 1, &status), 1);
            EXPECT_EQ(status, 0);
            pex_destroy(p);
        }
    }
}

TEST_F(Pex, StageAfterTheFinalOne)
{
    pex_pipeline *p = pex_create(0, "pex_test", nullptr);
    const char *argv[] = {"/bin/true", nullptr};
    int error;
    EXPECT_EQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/true", argv, nullptr, nullptr, &error),
              nullptr);
    error = -1;
    // Once a final stage has run, any further stage is refused with a message and error 0, and the
    // child count does not change.
    EXPECT_STREQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/true", argv, nullptr, nullptr, &error),
                 "pipeline already complete");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(p->child_count, 1);
    pex_destroy(p);
}

TEST_F(Pex, Times)
{
    const char *argv[] = {"/bin/true", nullptr};
    int error;
    pex_time_record times[2];
    // Every byte is set to 0xff, so the checks below show that each field of both records was
    // written.
    std::memset(times, 0xff, sizeof times);

    pex_pipeline *p = pex_create(0, "pex_test", nullptr);
    EXPECT_EQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/true", argv, nullptr, nullptr, &error),
              nullptr);
    // Without PEX_KEEP_TIMES, gathering times returns 0.
    EXPECT_EQ(pex_gather_times(p, 1, times), 0);
    pex_destroy(p);

    pex_pipeline *q = pex_create(PEX_KEEP_TIMES, "pex_test", nullptr);
    EXPECT_EQ(pex_run_stage(q, PEX_FINAL_STAGE, "/bin/true", argv, nullptr, nullptr, &error),
              nullptr);
    // With it the call returns 1, and both records, including the second one past the single
    // child, come back as zero.
    EXPECT_EQ(pex_gather_times(q, 2, times), 1);
    for (const pex_time_record &t : times) {
        EXPECT_EQ(t.user_seconds, 0u);
        EXPECT_EQ(t.user_microseconds, 0u);
        EXPECT_EQ(t.system_seconds, 0u);
        EXPECT_EQ(t.system_microseconds, 0u);
    }
    pex_destroy(q);
}

TEST_F(Pex, ErrorNameWithErrorPipe)
{
    const std::string out = path("out"), err = path("err"), marker = path("marker");
    // The script only creates the marker, so its absence shows the child never ran; shell_word
    // makes the marker's path a single shell word.
    const std::string script = "touch " + orv::test::shell_word(marker);
    shell command(script.c_str());
    pex_pipeline *p = pex_create(0, "pex_test", nullptr);
    int error = -1;
    // Naming an error file and asking for an error pipe together is refused before any child
    // starts.
    EXPECT_STREQ(pex_run_stage(p, PEX_FINAL_STAGE | PEX_STDERR_TO_PIPE, "/bin/sh", command.argv,
                               out.c_str(), err.c_str(), &error),
                 "both ERRNAME and PEX_STDERR_TO_PIPE specified.");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(p->child_count, 0);
    EXPECT_FALSE(file_exists(marker));
    pex_destroy(p);

    // Without an error name the platform has no pipe to give.
    pex_pipeline *q = pex_create(0, "pex_test", nullptr);
    // Without an error name the refusal comes from making the pipe: message "pipe" with EINVAL.
    EXPECT_STREQ(pex_run_stage(q, PEX_FINAL_STAGE | PEX_STDERR_TO_PIPE, "/bin/sh", command.argv,
                               out.c_str(), nullptr, &error),
                 "pipe");
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(file_exists(marker));
    pex_destroy(q);
}

TEST_F(Pex, FilesThatCannotBeOpened)
{
    const std::string missing = dir + "/missing/file", marker = path("marker");
    const std::string script = "echo data; touch " + orv::test::shell_word(marker);
    shell command(script.c_str());
    int error;

    pex_pipeline *p = pex_create(0, "pex_test", nullptr);
    // An output file in a missing directory fails with the open's errno, ENOENT.
    EXPECT_STREQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/sh", command.argv, missing.c_str(),
                               nullptr, &error),
                 "open temporary output file");
    EXPECT_EQ(error, ENOENT);
    pex_destroy(p);

    const std::string out = path("out");
    pex_pipeline *q = pex_create(0, "pex_test", nullptr);
    EXPECT_STREQ(pex_run_stage(q, PEX_FINAL_STAGE, "/bin/sh", command.argv, out.c_str(),
                               missing.c_str(), &error),
                 "open error file");
    EXPECT_EQ(error, ENOENT);
    pex_destroy(q);
    // Neither of the failed runs started the script.
    EXPECT_FALSE(file_exists(marker));

    // The previous stage's output has gone when the next stage opens it.
    const std::string b = base();
    pex_pipeline *r = pex_create(PEX_KEEP_TEMPS, "pex_test", b.c_str());
    // This first stage runs the script, which writes data to a temporary file and creates the
    // marker; the temporary file and the marker are then both removed.
    ASSERT_EQ(pex_run_stage(r, 0, "/bin/sh", command.argv, nullptr, nullptr, &error), nullptr);
    ASSERT_EQ(std::remove(r->next_input_name), 0);
    std::remove(marker.c_str());
    // The final stage cannot open the vanished input and fails before starting, so only the first
    // stage counts as a child and the marker stays absent.
    EXPECT_STREQ(
        pex_run_stage(r, PEX_FINAL_STAGE, "/bin/sh", command.argv, out.c_str(), nullptr, &error),
        "open temporary file");
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(r->child_count, 1);
    EXPECT_FALSE(file_exists(marker));
    pex_destroy(r);
}

TEST_F(Pex, InputFileAndOutputStream)
{
    // The first stage reads what the caller wrote; the made input file is
    // deleted at the end.
    const std::string b = base();
    pex_pipeline *p = pex_create(0, "pex_test", b.c_str());
    // With no name, the input file is a temporary made from the base, and its name becomes
    // next_input_name.
    std::FILE *input = pex_stage_input_file(p, 0, nullptr);
    ASSERT_NE(input, nullptr);
    const std::string input_name = p->next_input_name;
    EXPECT_EQ(input_name.compare(0, b.size(), b), 0);
    EXPECT_EQ(pex_stage_input_file(p, 0, nullptr), nullptr);  // input already chosen
    EXPECT_EQ(errno, EINVAL);
    std::fputs("payload\n", input);
    const char *cat[] = {"/bin/cat", nullptr};
    int error;
    // Running the stage takes over the input stream: input_stream is null afterwards, and cat sees
    // everything written to it.
    ASSERT_EQ(pex_run_stage(p, 0, "/bin/cat", cat, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(p->input_stream, nullptr);
    // On a pipeline with no final stage, the output stream reads the last stage's output. A second
    // request, or a request for the error stream, gives null.
    std::FILE *output = pex_stage_output_stream(p, 0);
    ASSERT_NE(output, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, output), nullptr);
    EXPECT_STREQ(line, "payload\n");
    EXPECT_EQ(pex_stage_output_stream(p, 0), nullptr);
    EXPECT_EQ(pex_stage_error_stream(p, 0), nullptr);
    pex_destroy(p);
    EXPECT_FALSE(file_exists(input_name));

    // The caller's own input file is kept; no input file once a stage ran.
    const std::string own = path("own-input");
    pex_pipeline *q = pex_create(0, "pex_test", nullptr);
    std::FILE *own_input = pex_stage_input_file(q, PEX_BINARY_OUT, own.c_str());
    ASSERT_NE(own_input, nullptr);
    std::fputs("mine\n", own_input);
    const std::string out = path("out");
    ASSERT_EQ(pex_run_stage(q, PEX_FINAL_STAGE, "/bin/cat", cat, out.c_str(), nullptr, &error),
              nullptr);
    // Once a stage has run no input file can be chosen, and after the final stage there is no
    // output stream either.
    EXPECT_EQ(pex_stage_input_file(q, 0, nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(pex_stage_output_stream(q, 0), nullptr);
    pex_destroy(q);
    EXPECT_EQ(read_file(out), "mine\n");
    // The caller's own input file survives pex_destroy, unlike the made one above.
    EXPECT_TRUE(file_exists(own));

    pex_pipeline *r = pex_create(0, "pex_test", nullptr);
    errno = 0;
    // This back end gives no input pipe; errno was cleared first to show the call sets EINVAL.
    EXPECT_EQ(pex_stage_input_pipe(r, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
    pex_destroy(r);
}

// The saved copies of the standard descriptors do not reach the child: it
// inherits exactly 0, 1, 2 and what the parent itself leaves open on exec.
TEST_F(Pex, ChildInheritsNoSavedCopies)
{
    const std::string b = base(), out = path("fds"), err = path("err");
    pex_pipeline *p = pex_create(0, "pex_test", b.c_str());
    shell first("echo x");
    int error;
    ASSERT_EQ(pex_run_stage(p, 0, "/bin/sh", first.argv, nullptr, nullptr, &error), nullptr);
    // Taken after the first stage, so any descriptor it left open without close-on-exec is
    // expected in the child as well. The three standard descriptors are added.
    std::set<int> expected = open_descriptors(true);
    expected.insert({0, 1, 2});
    // $$ is the child shell's pid, so ls lists the shell's descriptors while ls itself runs as
    // another process.
    shell listing("cd /proc/$$/fd && ls");
    ASSERT_EQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/sh", listing.argv, out.c_str(), err.c_str(),
                            &error),
              nullptr);
    pex_destroy(p);
    std::set<int> seen;
    std::istringstream lines(read_file(out));
    // Each entry of the listing is a descriptor number.
    for (int fd; lines >> fd;)
        seen.insert(fd);
    EXPECT_EQ(seen, expected);
}

// A descriptor call of the back end fails while the second stage's input,
// output and error are being put in place, or while the parent's are put back.
TEST_F(Pex, DescriptorFailuresRestoreTheParent)
{
    struct {
        const char *call;
        int occurrence;
        int error;
        bool child_ran;
    } cases[] = {
        {"dup", 1, EMFILE, false}, {"dup", 2, EMFILE, false}, {"dup", 3, EMFILE, false},
        {"dup2", 1, EBADF, false}, {"dup2", 2, EBADF, false}, {"dup2", 3, EBADF, false},
        {"close", 1, EIO, false},  {"close", 3, EIO, false},  {"close", 4, EIO, true},
        {"close", 6, EIO, true},  // closing the saved copies
    };
    const std::string b = base(), out = path("out"), err = path("err"), marker = path("marker");
    const std::string script = "cat; touch " + orv::test::shell_word(marker);
    // The first stage runs before arming, so its calls are not counted. The failing call's name
    // comes back as the message, with the injected errno. Failures up to the third close keep the
    // second child from running, while the fourth and sixth close come after it ran.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.occurrence));
        // The marker is removed each time, so child_ran is measured for each case alone.
        std::remove(marker.c_str());
        pex_pipeline *p = pex_create(0, "pex_test", b.c_str());
        shell first("echo in");
        int error;
        ASSERT_EQ(pex_run_stage(p, 0, "/bin/sh", first.argv, nullptr, nullptr, &error), nullptr);
        const std::string temp = p->next_input_name;
        shell second(script.c_str());
        arm_fault(c.call, c.occurrence, c.error);
        EXPECT_STREQ(pex_run_stage(p, PEX_FINAL_STAGE, "/bin/sh", second.argv, out.c_str(),
                                   err.c_str(), &error),
                     c.call);
        EXPECT_TRUE(fault.fired);
        EXPECT_EQ(error, c.error);
        // child_count stays at 1 in every case, including those where the second child ran.
        EXPECT_EQ(p->child_count, 1);
        EXPECT_EQ(file_exists(marker), c.child_ran);
        // The standard descriptors match setup right after the failure. After pex_destroy the
        // temporary file is gone and no descriptor is left open.
        EXPECT_EQ(standard_descriptors(), standard_before);
        pex_destroy(p);
        EXPECT_FALSE(file_exists(temp));
        EXPECT_EQ(open_descriptors(), open_before);
    }
}

// Putting standard input back fails: the other two are still restored.
TEST_F(Pex, RestoreGoesOnAfterAFailure)
{
    const std::string b = base(), out = path("out"), err = path("err");
    // A close-on-exec copy of standard input, at 3 or above, so the test can put standard input
    // back itself after the library fails to.
    const int keep_input = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(keep_input, 0);
    pex_pipeline *p = pex_create(0, "pex_test", b.c_str());
    shell first("echo in");
    int error;
    ASSERT_EQ(pex_run_stage(p, 0, "/bin/sh", first.argv, nullptr, nullptr, &error), nullptr);
    shell second("cat");
    // The fourth dup2 after arming is the one that puts standard input back.
    arm_fault("dup2", 4, EINTR);
    EXPECT_STREQ(
        pex_run_stage(p, PEX_FINAL_STAGE, "/bin/sh", second.argv, out.c_str(), err.c_str(), &error),
        "dup2");
    EXPECT_EQ(error, EINTR);
    const auto now = standard_descriptors();
    // Standard input differs from setup, while output and error were still restored after that
    // failure.
    EXPECT_NE(now[0], standard_before[0]);
    EXPECT_EQ(now[1], standard_before[1]);
    EXPECT_EQ(now[2], standard_before[2]);
    // The fault has fired and disarmed, so this dup2 and close reach the real calls; TearDown then
    // finds the descriptors as they were at setup.
    ASSERT_EQ(dup2(keep_input, 0), 0);
    close(keep_input);
    pex_destroy(p);
}

// The common layer over a back end that has pipes and streams, and over one
// whose wait fails.
int test_make_pipe(pex_pipeline *, int *descriptors, int)
{
    // Both ends are made close-on-exec; the pipeline and the last int argument are ignored.
    return pipe2(descriptors, O_CLOEXEC);
}

std::FILE *test_read_stream(pex_pipeline *, int descriptor, int)
{
    // The stream takes over the descriptor, so closing the stream closes it.
    return fdopen(descriptor, "r");
}

// Always fails with status 0, message "wait" and ECHILD, whichever child was asked for.
int test_failing_wait(pex_pipeline *, int, int *status, pex_time_record *, int,
                      const char **message, int *error)
{
    *status = 0;
    *message = "wait";
    *error = ECHILD;
    return -1;
}

TEST_F(Pex, ErrorPipeThroughABackendWithPipes)
{
    // A copy of the default back end with only the pipe and read-stream hooks replaced, handed to
    // pex_create_common.
    pex_backend with_pipes = pex_dos_backend;
    with_pipes.make_pipe = test_make_pipe;
    with_pipes.read_stream = test_read_stream;
    const std::string b = base();
    pex_pipeline *p = pex_create_common(0, "pex_test", b.c_str(), &with_pipes);
    shell first("echo data; echo complaint >&2");
    int error;
    // With pipes available, a first stage may send its error output to a pipe; the read end, above
    // 2, is kept in stderr_pipe.
    ASSERT_EQ(pex_run_stage(p, PEX_STDERR_TO_PIPE, "/bin/sh", first.argv, nullptr, nullptr, &error),
              nullptr);
    EXPECT_GT(p->stderr_pipe, 2);
    shell second("cat");
    error = -1;
    // Asking for the error pipe again in a later stage is refused with a message and error 0.
    EXPECT_STREQ(
        pex_run_stage(p, PEX_STDERR_TO_PIPE, "/bin/sh", second.argv, nullptr, nullptr, &error),
        "PEX_STDERR_TO_PIPE used in the middle of pipeline");
    EXPECT_EQ(error, 0);
    // Taking the error stream hands over the pipe, so stderr_pipe becomes -1 and the stream reads
    // the first stage's complaint.
    std::FILE *errors = pex_stage_error_stream(p, 0);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(p->stderr_pipe, -1);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, errors), nullptr);
    EXPECT_STREQ(line, "complaint\n");
    pex_destroy(p);
}

TEST_F(Pex, WaitFailure)
{
    // Only the wait hook fails, so stages start normally and the failure shows wherever the layer
    // waits.
    pex_backend failing = pex_dos_backend;
    failing.wait = test_failing_wait;
    const std::string b = base();
    pex_pipeline *p = pex_create_common(0, "pex_test", b.c_str(), &failing);
    shell first("echo data");
    int error;
    ASSERT_EQ(pex_run_stage(p, 0, "/bin/sh", first.argv, nullptr, nullptr, &error), nullptr);
    // The final stage reports the failing wait's message, with errno ECHILD.
    EXPECT_STREQ(
        pex_run_stage(p, PEX_FINAL_STAGE, "/bin/cat", first.argv, nullptr, nullptr, &error),
        "wait");
    EXPECT_EQ(error, ECHILD);
    pex_destroy(p);

    pex_pipeline *q = pex_create_common(0, "pex_test", b.c_str(), &failing);
    ASSERT_EQ(pex_run_stage(q, 0, "/bin/sh", first.argv, nullptr, nullptr, &error), nullptr);
    errno = 0;
    // Getting the output stream after a non-final stage fails: null, with errno ECHILD from the
    // wait.
    EXPECT_EQ(pex_stage_output_stream(q, 0), nullptr);
    EXPECT_EQ(errno, ECHILD);
    pex_destroy(q);

    pex_pipeline *r = pex_create_common(0, "pex_test", b.c_str(), &failing);
    ASSERT_EQ(
        pex_run_stage(r, PEX_FINAL_STAGE, "/bin/sh", first.argv, "/dev/null", nullptr, &error),
        nullptr);
    int status;
    errno = 0;
    // Gathering status returns 0 on failure, with errno set from the wait.
    EXPECT_EQ(pex_gather_status(r, 1, &status), 0);
    EXPECT_EQ(errno, ECHILD);
    pex_destroy(r);
}

}  // namespace
