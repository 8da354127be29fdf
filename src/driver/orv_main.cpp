// The program orv++: one driver object runs the command line once; the exit
// status is the run's.
#include "driver/compiler_driver.h"

int main(int argc, char **argv)
{
    int status;
    {
        orv::compiler_driver driver(false, false);
        status = driver.run(argc, argv);
    }
    return status;
}
