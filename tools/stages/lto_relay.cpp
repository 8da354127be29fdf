// Stand-in for `lto-relay`, which the linker wrapper runs on the objects of a
// link with -flto: it checks that each argument names an existing file and
// prints its name on standard output, one per line, so that the linker uses
// the objects as they are. A missing file ends the run with status 1.
// "-v" prints the version line on standard error and goes on; --help and
// --version print on standard output and end.
// The test controls are those of stage_common.h.
#include <cstdio>
#include <string>

#include "stage_common.h"

namespace orv::stage {
namespace {

int relay(const stage_run &run)
{
    stage_answer_info_request(run, false);
    std::string names;
    for (const std::string &arg : run.args) {
        if (arg == "-v") {
            fprintf(stderr, "%s\n", stage_version_line(run.name).c_str());
            continue;
        }
        if (!arg.empty() && arg[0] == '-')
            continue;
        std::string text;
        if (!stage_read_file(arg, text)) {
            stage_message(run.name, arg + ": " + stage_errno_text());
            return 1;
        }
        names += arg + "\n";
    }
    fputs(names.c_str(), stdout);
    fflush(stdout);
    return 0;
}

}  // namespace
}  // namespace orv::stage

int main(int argc, char **argv)
{
    return orv::stage::stage_main(argc, argv, orv::stage::relay);
}
