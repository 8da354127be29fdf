#include "platform/spawn.h"

#include "platform/output_file.h"
#include "platform/signals.h"
#include "scratch_dir.h"
#include "shell_word.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace orv;

// Children that die of a signal must not leave core files behind.
class SpawnTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }

    orv::test::scratch_dir scratch_{"orv-spawn-"};
    std::string directory_;

    void SetUp() override { directory_ = scratch_.path(); }

    void TearDown() override {}

    std::string write_file(const char *name, const char *text, mode_t mode)
    {
        std::string path = directory_ + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text, strlen(text)), static_cast<ssize_t>(strlen(text)));
        close(fd);
        chmod(path.c_str(), mode);
        return path;
    }

    // What RUN writes to descriptor 1, which goes to a file of the test's
    // while it runs (as the pipeline redirects it around a spawn); RUN's
    // result in STATUS.
    template <class Run>
    std::string standard_output_of(Run run, int &status)
    {
        std::string path = directory_ + "/stdout";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int saved = dup(1);
        EXPECT_GE(fd, 0);
        EXPECT_GE(saved, 0);
        EXPECT_EQ(dup2(fd, 1), 1);
        close(fd);
        status = run();
        EXPECT_EQ(dup2(saved, 1), 1);
        close(saved);
        char text[256] = {};
        fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        EXPECT_GE(read(fd, text, sizeof text - 1), 0);
        close(fd);
        return text;
    }
};

int run_shell(const char *script)
{
    const char *argv[] = {"sh", "-c", script, nullptr};
    return moxit_spawnv(MOXIT_P_WAIT, "/bin/sh", argv);
}

struct signal_case {
    const char *name;  // as the shell's kill spells it
    int host;
    int moxit;
};

const signal_case signal_cases[] = {
    {"ABRT", SIGABRT, 288}, {"FPE", SIGFPE, 289},   {"ILL", SIGILL, 290},   {"SEGV", SIGSEGV, 291},
    {"TERM", SIGTERM, 292}, {"ALRM", SIGALRM, 293}, {"HUP", SIGHUP, 294},   {"INT", SIGINT, 295},
    {"KILL", SIGKILL, 296}, {"PIPE", SIGPIPE, 297}, {"QUIT", SIGQUIT, 298}, {"USR1", SIGUSR1, 299},
    {"USR2", SIGUSR2, 300}, {"TRAP", SIGTRAP, 302}, {"PROF", SIGPROF, 304},
};

TEST(StatusWord, ExitCodesFromWaitStatuses)
{
    // Linux encodes a normal exit as code << 8.
    EXPECT_EQ(moxit_status_from_wait(0 << 8), 0);
    EXPECT_EQ(moxit_status_from_wait(1 << 8), 1);
    EXPECT_EQ(moxit_status_from_wait(255 << 8), 255);
}

TEST(StatusWord, SignalsFromWaitStatuses)
{
    for (const signal_case &c : signal_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(moxit_status_from_wait(c.host), c.moxit << 8);
        EXPECT_EQ(moxit_status_from_wait(c.host | 0x80), c.moxit << 8);  // core dumped
        EXPECT_EQ(moxit_signal_from_host(c.host), c.moxit);
    }
    EXPECT_EQ(moxit_status_from_wait(SIGBUS), 305 << 8);
    EXPECT_EQ(moxit_status_from_wait(SIGXCPU | 0x80), 305 << 8);
    EXPECT_EQ(moxit_signal_from_host(SIGRTMIN), 305);
}

TEST_F(SpawnTest, ExitCodesOfRealChildren)
{
    EXPECT_EQ(run_shell("exit 0"), 0);
    EXPECT_EQ(run_shell("exit 1"), 1);
    EXPECT_EQ(run_shell("exit 255"), 255);
}

TEST_F(SpawnTest, SignalsOfRealChildren)
{
    for (const signal_case &c : signal_cases) {
        SCOPED_TRACE(c.name);
        std::string script = std::string("kill -s ") + c.name + " $$; sleep 5";
        int status = run_shell(script.c_str());
        EXPECT_EQ(status, c.moxit << 8);
        EXPECT_NE(status & 0x3ff00, 0);
        EXPECT_EQ((status >> 8) & 0x3ff, c.moxit);
    }
    EXPECT_EQ(run_shell("kill -s BUS $$; sleep 5"), 305 << 8);
}

TEST_F(SpawnTest, ProgramThatCannotStartIsAnError)
{
    const char *argv[] = {"x", nullptr};
    std::string missing = directory_ + "/missing";
    errno = 0;
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, missing.c_str(), argv), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(moxit_spawnvp(MOXIT_P_WAIT, "orv-no-such-program-here", argv), -1);
    EXPECT_EQ(errno, ENOENT);

    // Without execute permission (root too is refused when no execute bit is set).
    std::string plain = write_file("plain", "#!/bin/sh\nexit 0\n", 0644);
    errno = 0;
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, plain.c_str(), argv), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(moxit_spawnvp(MOXIT_P_WAIT, plain.c_str(), argv), -1);
    EXPECT_EQ(errno, EACCES);

    // Executable but no program: never run through a shell.
    std::string junk = write_file("junk", "exit 3\n", 0755);
    errno = 0;
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, junk.c_str(), argv), -1);
    EXPECT_EQ(errno, ENOEXEC);

    errno = 0;
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, directory_.c_str(), argv), -1);
    EXPECT_EQ(errno, EACCES);

    errno = 0;
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, "/proc/self/exe", argv), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SpawnTest, OnlyWaitModeIsKnown)
{
    const char *argv[] = {"true", nullptr};
    errno = 0;
    EXPECT_EQ(moxit_spawnv(0, "/bin/true", argv), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(SpawnTest, PathSearchAndEnvironment)
{
    const char *argv[] = {"sh", "-c", "test \"$ORV_SPAWN_VALUE\" = given", nullptr};
    const char *envp[] = {"ORV_SPAWN_VALUE=given", nullptr};
    unsetenv("ORV_SPAWN_VALUE");
    EXPECT_EQ(moxit_spawnvp(MOXIT_P_WAIT, "sh", argv), 1);
    EXPECT_EQ(moxit_spawnvpe(MOXIT_P_WAIT, "sh", argv, envp), 0);
    EXPECT_EQ(moxit_spawnve(MOXIT_P_WAIT, "/bin/sh", argv, envp), 0);
    setenv("ORV_SPAWN_VALUE", "given", 1);
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, "/bin/sh", argv), 0);
    unsetenv("ORV_SPAWN_VALUE");

    // Without the "p", a bare name is not looked up in PATH.
    errno = 0;
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, "sh", argv), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SpawnTest, ProgramNameThroughEnvironmentVariable)
{
    std::string script = write_file("tool", "#!/bin/sh\nexit 7\n", 0755);
    setenv("ORV_SPAWN_DIR", directory_.c_str(), 1);
    const char *argv[] = {"tool", nullptr};
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, "/dev/env/ORV_SPAWN_DIR/tool", argv), 7);
    EXPECT_EQ(moxit_spawnvp(MOXIT_P_WAIT, "/dev/env/ORV_SPAWN_DIR/tool", argv), 7);
    unsetenv("ORV_SPAWN_DIR");
    std::string with_default = "/dev/env/ORV_SPAWN_DIR~" + directory_ + "~/tool";
    EXPECT_EQ(moxit_spawnv(MOXIT_P_WAIT, with_default.c_str(), argv), 7);
}

TEST_F(SpawnTest, ChildKeepsRedirectedDescriptors)
{
    // The pipeline redirects descriptor 1 around a spawn; the child writes there.
    int status = -1;
    EXPECT_EQ(standard_output_of([] { return run_shell("echo written"); }, status), "written\n");
    EXPECT_EQ(status, 0);
}

// The child starts with the caller's signal mask, not with the fatal
// signals that are blocked while it is being started.
TEST_F(SpawnTest, ChildStartsWithTheCallersSignalMask)
{
    sigset_t wanted, saved;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGWINCH);
    sigprocmask(SIG_BLOCK, &wanted, &saved);
    int status = -1;
    std::string text = standard_output_of(
        [] {
            const char *argv[] = {"grep", "^SigBlk:", "/proc/self/status", nullptr};
            return moxit_spawnvp(MOXIT_P_WAIT, "grep", argv);
        },
        status);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(text.rfind("SigBlk:", 0), 0u) << text;
    unsigned long long mask = std::strtoull(text.c_str() + std::strlen("SigBlk:"), nullptr, 16);
    EXPECT_EQ(mask, 1ull << (SIGWINCH - 1)) << text;
}

// Ending the running child asks it with SIGTERM, which a stage may handle
// to clean up; one that does not end within 2 seconds is killed.
TEST_F(SpawnTest, EndingTheRunningChildKillsOneThatIgnoresSigterm)
{
    std::string asked = directory_ + "/asked";
    std::string ready = directory_ + "/ready";
    std::string script = "trap \"echo asked > " + orv::test::shell_word(asked) + "\" TERM; : > " +
                         orv::test::shell_word(ready) + "; while :; do sleep 0.1; done";
    // The child is ended only once its trap is set, however loaded the machine,
    // and once the spawn call has recorded it: the child may set its trap
    // before the calling thread runs again after starting it.
    std::thread ender([&ready] {
        for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; ++i)
            usleep(10000);
        for (int i = 0; i < 1000 && moxit_end_running_child() == -1; ++i)
            usleep(10000);
    });
    int status = run_shell(script.c_str());
    int error = errno;
    ender.join();
    // The ending call and the spawn call's own wait race to collect the
    // killed child: the spawn call answers with its status or finds none left.
    if (status == -1)
        EXPECT_EQ(error, ECHILD);
    else
        EXPECT_EQ(status, MOXIT_SIGKILL << 8);
    EXPECT_EQ(access(asked.c_str(), F_OK), 0);
}

// A child of the caller's own fork is collected with its host status; once
// collected it is no longer the running child.
TEST_F(SpawnTest, ForkedChildIsCollectedWithItsStatus)
{
    pid_t child = moxit_fork_child();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(7);
    int wait_status = 0;
    EXPECT_EQ(moxit_wait_forked_child(child, &wait_status), child);
    EXPECT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 7);
    EXPECT_EQ(moxit_end_running_child(), -1);
    EXPECT_EQ(moxit_wait_forked_child(child, &wait_status), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A stage that a signal ends asks the child it forked to end and collects
// it before it ends itself, so that nothing it started outlives it: here the
// child's handler takes a while, and has ended by the time the stage has.
TEST_F(SpawnTest, SignalledStageEndsAndCollectsItsForkedChild)
{
    std::string ready = directory_ + "/ready";
    std::string ended = directory_ + "/ended";
    std::string script = "trap \"sleep 0.3; echo > " + orv::test::shell_word(ended) +
                         "; exit 0\" TERM; : > " + orv::test::shell_word(ready) +
                         "; while :; do sleep 0.05; done";
    pid_t stage = fork();
    ASSERT_GE(stage, 0);
    if (stage == 0) {
        moxit_output_handle_signals();
        pid_t child = moxit_fork_child();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 1000 && access(ready.c_str(), F_OK) != 0; ++i)
            usleep(10000);
        raise(SIGTERM);
        _exit(1);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(stage, &wait_status, 0), stage);
    EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGTERM) << wait_status;
    EXPECT_EQ(access(ended.c_str(), F_OK), 0);
}

}  // namespace
