// Macro expansion.
#pragma once

namespace orv {

struct cpp_session;

// True when the macro of the current token context was defined in a
// system header.
bool cpp_expanding_system_macro(cpp_session *reader);

}  // namespace orv
