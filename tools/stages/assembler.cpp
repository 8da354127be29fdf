// The assembler `as` of the staged tree: the host's assembler, whose path
// the build fixes (ORV_HOST_AS), behind a wrapper that first logs the run like
// every stand-in (ORV_STAGE_LOG, ORV_STAGE_LOG_ENV) and then replaces itself by
// the host assembler with the same arguments. The assembler's status is
// therefore the driver's to see unchanged; the other test controls do not
// apply to it. A wrapper rather than a symbolic link, so that the run log
// shows the whole chain of stages.
#include <cstdio>
#include <unistd.h>

#include "stage_common.h"

#ifndef ORV_HOST_AS
#error "ORV_HOST_AS must name the host assembler"
#endif

int main(int argc, char **argv)
{
    orv::stage::stage_run run = orv::stage::stage_log_run(argc, argv);
    char host_as[] = ORV_HOST_AS;
    argv[0] = host_as;
    execv(host_as, argv);
    orv::stage::stage_message(run.name, "cannot run " + std::string(host_as) + ": " +
                                            orv::stage::stage_errno_text());
    return 127;
}
