// The program orv++: one driver object runs the command line once; the exit
// status is the run's, and a failure when its messages could not be written.
#include "driver/compiler_driver.h"
#include "platform/file_guard.h"
#include "support/standard_streams.h"

int main(int argc, char **argv)
{
    orv::hold_standard_descriptors();
    // The driver's temporary files and the files beside its outputs are
    // guarded, by one guard started with the first stage (a run that starts
    // none has none); the stages keep no guard of their own, and neither
    // does a program that runs the driver in its own process.
    orv::moxit_enable_file_guard();
    int status;
    {
        orv::compiler_driver driver(false, false);
        status = driver.run(argc, argv);
    }
    if (status == 0 && orv::standard_error_failed())
        status = 1;
    return status;
}
