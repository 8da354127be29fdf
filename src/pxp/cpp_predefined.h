// The macros every translation unit starts with.
#pragma once

namespace orv {

struct cpp_session;

// Enters the built-in macros and the predefined ones (__STDC__,
// __cplusplus or __STDC_VERSION__, __STDC_HOSTED__ ...); called once before
// the main file is opened.
void define_predefined_macros(cpp_session *reader, bool hosted);

}  // namespace orv
