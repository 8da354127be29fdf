/*
 * Reports an unbuilt feature on standard error, then exits with status 4.
 */
#include "pxp/cpp_not_built.h"

#include <cstdio>
#include <cstdlib>

namespace orv {

void cpp_not_built(const char *what)
{
    fprintf(stderr, "not built yet: %s\n", what);
    exit(4);
}

}  // namespace orv
