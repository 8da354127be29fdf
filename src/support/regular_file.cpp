// Deleting output files that are regular files.
#include "support/regular_file.h"

#include "platform/files.h"

namespace orv {

int remove_regular_file(const char *name)
{
    moxit_stat_record info;
    if (moxit_stat(name, &info) != 0 || !moxit_s_isreg(info.mode))
        return 0;
    return moxit_remove(name);
}

}  // namespace orv
