// The program orv++: one driver object runs the command line once; the exit
// status is the run's, and a failure when its messages could not be written.
#include "driver/compiler_driver.h"
#include "support/standard_streams.h"

int main(int argc, char **argv)
{
    orv::hold_standard_descriptors();
    int status;
    {
        orv::compiler_driver driver(false, false);
        status = driver.run(argc, argv);
    }
    if (status == 0 && orv::standard_error_failed())
        status = 1;
    return status;
}
