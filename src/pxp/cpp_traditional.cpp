// Traditional mode.

#include "pxp/cpp_traditional.h"

#include "pxp/cpp_not_built.h"

namespace orv {

macro_record *traditional_create_definition(cpp_session *)
{
    cpp_not_built("traditional-mode macro definitions");
}

bool traditional_scan_logical_line(cpp_session *)
{
    cpp_not_built("traditional-mode line scanning");
}

}  // namespace orv
