// The stack of inputs being read: entering a text as a new buffer and
// leaving the current one.
#pragma once

#include <cstddef>

namespace orv {

struct cpp_session;
struct source_buffer;

// Pushes a buffer over TEXT (LENGTH bytes; ALREADY_PROCESSED: no trigraph
// or backslash-newline processing) and makes it the current buffer.
source_buffer *cpp_enter_buffer(cpp_session *reader, const unsigned char *text, size_t length,
                                bool already_processed);
// The number of files on the stack: the main file, and each file entered
// by an include directive or option.
unsigned cpp_files_entered(const cpp_session *reader);
// Pops the current buffer, reporting each conditional left open in it.
void cpp_leave_buffer(cpp_session *reader);
// Adds a file map for REASON (LC_ENTER ...) to the line table, starts its
// first line, and tells the client.
void cpp_notify_file_change(cpp_session *reader, int reason, const char *name, int line,
                            unsigned system_level);

}  // namespace orv
