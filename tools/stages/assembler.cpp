// The assembler `as` of the staged tree: the host's assembler, whose path
// the build fixes (ORV_HOST_AS), behind a wrapper that first logs the run like
// every stand-in (ORV_STAGE_LOG, ORV_STAGE_LOG_ENV) and then runs the host
// assembler with the same arguments, its inputs by their own names. The
// object file that "-o NAME" names is written as every output of the staged
// tree is (platform/output_file.h): the host assembler writes a file of the
// wrapper's own in the temporary folder, which takes NAME's place only once
// the assembler has ended well, so that no death of either leaves a partial
// object and the host assembler never sees (nor unlinks) NAME. The
// assembler's status is the driver's to see unchanged (a signal that ends it
// ends the wrapper); the other test controls do not apply to it. A wrapper
// rather than a symbolic link, so that the run log shows the whole chain of
// stages.
#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/fatal_signals.h"
#include "platform/output_file.h"
#include "platform/spawn.h"
#include "stage_common.h"
#include "support/temp_directory.h"

#ifndef ORV_HOST_AS
#error "ORV_HOST_AS must name the host assembler"
#endif

namespace {

// Ends the wrapper as the assembler ended: with its exit code, or by the
// signal that ended it (without a core file).
[[noreturn]] void end_as(int wait_status)
{
    if (WIFSIGNALED(wait_status))
        orv::moxit_die_by_signal(WTERMSIG(wait_status));
    _exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1);
}

[[noreturn]] void run_host_as(const std::string &stage, char **argv)
{
    execv(argv[0], argv);
    orv::stage::stage_message(stage, "cannot run " + std::string(argv[0]) + ": " +
                                         orv::stage::stage_errno_text());
    _exit(127);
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
    if (output == 0)
        run_host_as(run.name, argv);
    orv::moxit_output_handle_signals();
    orv::moxit_output_use_spare_folder(orv::choose_temp_directory);
    std::string name = argv[output];
    char temporary[orv::MOXIT_NAME_MAX];
    if (!orv::moxit_output_make_temporary(argv[output], temporary)) {
        orv::stage::stage_message(run.name, "fatal error: cannot write " + name + ": " +
                                                orv::stage::stage_errno_text());
        return 1;
    }
    argv[output] = temporary;
    // The wrapper's signal handler ends and collects the assembler before
    // the wrapper ends: none outlives the other. When waiting fails the
    // assembler has been ended: its output is not whole.
    int wait_status = 0;
    if (orv::moxit_run_program(host_as, false, argv, nullptr, &wait_status) != 0) {
        orv::stage::stage_message(run.name, "cannot run " + std::string(host_as) + ": " +
                                                orv::stage::stage_errno_text());
        wait_status = (errno == ENOENT ? 127 : 1) << 8;
    }
    if (wait_status != 0) {
        orv::moxit_output_remove_temporaries();
        end_as(wait_status);
    }
    orv::stage::stage_hold_fatal_signals();
    if (orv::moxit_output_place(temporary, name.c_str(), 0666) !=
        orv::moxit_output_result::written) {
        orv::stage::stage_message(run.name, "fatal error: cannot write " + name + ": " +
                                                orv::stage::stage_errno_text());
        return 1;
    }
    return 0;
}
