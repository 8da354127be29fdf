// The stack of inputs being read: entering a text as a new buffer and
// leaving the current one.
#pragma once

#include <cstddef>

#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
struct source_buffer;

// The number of files on the stack: the main file, and each file entered
// by an include directive or option.
unsigned cpp_files_entered(const cpp_session *reader);
// Pops the current buffer, reporting each conditional left open in it and
// a mapped file that changed while it was read.
void cpp_leave_buffer(cpp_session *reader);
// Whether BUFFER's text is no longer its file's: the file was mapped and
// another program has changed it since (a fatal error names the file the
// first time this is found).
bool cpp_buffer_text_changed(cpp_session *reader, source_buffer *buffer);

}  // namespace orv
