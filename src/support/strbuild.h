// Building new strings: formatting into a fresh block, joining a list of
// strings ended by a null pointer, and the text of an error number. Every
// result comes from the allocation that never fails unless said otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace orv {

char *asprintf_or_exit(const char *format, ...) __attribute__((format(printf, 1, 2)));
char *vasprintf_or_exit(const char *format, va_list arguments)
    __attribute__((format(printf, 1, 0)));

// The platform's text for the error number; "undocumented error #N" (in a
// static buffer overwritten by the next such call) when it has none. Never null.
const char *errno_text(int error_number);

// Lists end with a null pointer. join_strings of an empty list is a new "".
char *join_strings(const char *first, ...) __attribute__((sentinel));
// As join_strings, then frees OLD (which may be one of the strings joined).
char *rejoin_strings(char *old, const char *first, ...) __attribute__((sentinel));
size_t joined_length(const char *first, ...) __attribute__((sentinel));
// Copies the concatenation into BUFFER, which must be large enough.
char *join_strings_into(char *buffer, const char *first, ...) __attribute__((sentinel));
// The same into join_strings_shared_buffer, which the caller points at a
// large enough buffer beforehand.
char *join_strings_into_shared(const char *first, ...) __attribute__((sentinel));
extern char *join_strings_shared_buffer;

}  // namespace orv
