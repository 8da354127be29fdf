// The _Pragma operator.

#include "pxp/cpp_not_built.h"
#include "pxp/cpp_pragma.h"

namespace orv {

int cpp_pragma_operator(cpp_session *, location_t)
{
    cpp_not_built("the _Pragma operator");
}

}  // namespace orv
