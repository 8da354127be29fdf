// The stack of inputs being read: entering a text as a new buffer and
// leaving the current one.
#pragma once

#include <cstddef>

#include "pxp/cpp_reader.h"

namespace orv {

struct cpp_session;
struct source_buffer;

// Pops the current buffer, reporting each conditional left open in it.
void cpp_leave_buffer(cpp_session *reader);

}  // namespace orv
