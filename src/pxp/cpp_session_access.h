// The reader's parts that are made on first use.
#pragma once

namespace orv {

struct cpp_session;
struct dependency_set;

// The reader's dependency set, created empty on the first call.
dependency_set *cpp_session_deps(cpp_session *reader);

}  // namespace orv
