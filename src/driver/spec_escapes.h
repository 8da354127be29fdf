// The '%'-escapes of the spec language, dispatched by the interpreter's main
// loop.
#pragma once

namespace orv {

// Handles the escape whose letter is at P (just after the '%') in SPEC, the
// text being interpreted; MATCHED is that text's matched part. Returns the
// position after the escape, or null when the interpretation of SPEC ends
// here with *RESULT (0 at a repeated %x{} or an unterminated %(, -1 after an
// error, or the failed result of a command).
const char *interpret_escape(const char *spec, const char *p, const char *matched, int *result);

// Interprets the current text of a named spec (reached through its record or
// a built-in variable) with no matched part. A spec that refers to itself
// ends after 100 nested uses with a fatal error naming NAME.
int interpret_named_spec(const char *name, const char *text);

}  // namespace orv
