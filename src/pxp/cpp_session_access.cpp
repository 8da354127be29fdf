/*
 * Hands out the session's dependency set, creating it empty on the first request.
 */
#include "pxp/cpp_session_access.h"

#include "pxp/cpp_deps.h"
#include "pxp/cpp_session.h"

namespace orv {

dependency_set *cpp_session_deps(cpp_session *reader)
{
    if (reader->deps == nullptr)
        reader->deps = deps_new_set();
    return reader->deps;
}

}  // namespace orv
