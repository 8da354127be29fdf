// The assembler `as` of the staged tree: the host's assembler, whose path
// the build fixes (ORV_HOST_AS), behind a wrapper that first logs the run like
// every stand-in (ORV_STAGE_LOG, ORV_STAGE_LOG_ENV) and then runs the host
// assembler with the same arguments. The object file that "-o NAME" names is
// written as every output of the staged tree is (platform/output_file.h):
// the host assembler writes into an unnamed file, which takes NAME's place
// only once the assembler has ended well, so that no death of either leaves
// a partial object. Where no unnamed file can be made the host assembler
// replaces the wrapper and writes NAME itself, and so it does where the
// driver handed the file for NAME (platform/handed_outputs.h). The assembler's status is the
// driver's to see unchanged (a signal that ends it ends the wrapper); the
// other test controls do not apply to it. A wrapper rather than a symbolic
// link, so that the run log shows the whole chain of stages.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/handed_outputs.h"
#include "platform/spawn.h"
#include "stage_common.h"

#ifndef ORV_HOST_AS
#error "ORV_HOST_AS must name the host assembler"
#endif

namespace {

// Ends the wrapper as the assembler ended: with its exit code, or by the
// signal that ended it (without a core file).
[[noreturn]] void end_as(int wait_status)
{
    if (WIFSIGNALED(wait_status)) {
        int sig = WTERMSIG(wait_status);
        struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
    }
    _exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1);
}

}  // namespace

int main(int argc, char **argv)
{
    orv::stage::stage_run run = orv::stage::stage_log_run(argc, argv);
    char host_as[] = ORV_HOST_AS;
    argv[0] = host_as;
    int output = 0;
    for (int i = 1; i + 1 < argc; i++)
        if (std::string(argv[i]) == "-o")
            output = i + 1;
    // Under the driver, the object and any input it made in the same run are
    // the files it handed: the host assembler writes and reads them there,
    // and the driver puts the object in place.
    std::vector<std::string> handed_names;
    for (int i = 1; i < argc; i++)
        if (int handed = i == output ? orv::moxit_handed_descriptor(argv[i])
                                     : orv::moxit_handed_input(argv[i]);
            handed >= 0)
            handed_names.push_back("/proc/self/fd/" + std::to_string(handed));
        else
            handed_names.emplace_back();
    if (output != 0 && !handed_names[size_t(output) - 1].empty()) {
        for (int i = 1; i < argc; i++)
            if (!handed_names[size_t(i) - 1].empty())
                argv[i] = handed_names[size_t(i) - 1].data();
        execv(host_as, argv);
        orv::stage::stage_message(run.name, "cannot run " + std::string(host_as) + ": " +
                                                orv::stage::stage_errno_text());
        return 127;
    }
    orv::moxit_output out;
    if (output == 0 || !orv::moxit_output_open(argv[output], &out) || out.unnamed_fd < 0) {
        if (output != 0)
            orv::moxit_output_discard(&out);
        execv(host_as, argv);
        orv::stage::stage_message(run.name, "cannot run " + std::string(host_as) + ": " +
                                                orv::stage::stage_errno_text());
        return 127;
    }
    orv::moxit_output_handle_signals();
    std::string name = argv[output];
    std::string unnamed = "/proc/self/fd/" + std::to_string(out.unnamed_fd);
    argv[output] = unnamed.data();
    // The wrapper's signal handler ends and collects the assembler before
    // the wrapper ends: none outlives the other.
    pid_t child = orv::moxit_fork_child();
    if (child == 0) {
        fcntl(out.unnamed_fd, F_SETFD, 0);
        execv(host_as, argv);
        orv::stage::stage_message(run.name, "cannot run " + std::string(host_as) + ": " +
                                                orv::stage::stage_errno_text());
        _exit(127);
    }
    if (child < 0) {
        orv::stage::stage_message(run.name, "fatal error: fork: " + orv::stage::stage_errno_text());
        return 1;
    }
    // When waiting fails the assembler has been ended: its output is not
    // whole.
    int wait_status = 0;
    if (orv::moxit_wait_forked_child(child, &wait_status) < 0)
        wait_status = 1 << 8;
    if (wait_status != 0) {
        orv::moxit_output_discard(&out);
        end_as(wait_status);
    }
    orv::stage::stage_hold_fatal_signals();
    if (orv::moxit_output_commit(&out) != orv::moxit_output_result::written) {
        orv::stage::stage_message(run.name, "fatal error: cannot write " + name + ": " +
                                                orv::stage::stage_errno_text());
        return 1;
    }
    return 0;
}
