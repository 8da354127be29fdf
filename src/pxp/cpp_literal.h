// Interpreting string and character literals: prefixes, raw strings and
// escape sequences, into code units of the execution character sets
// through the reader's converters; the value of a character constant; and
// the source range of every byte of an interpreted string.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pxp/cpp_charset.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;

// The value type of character constants and #if arithmetic on them.
using cpp_char_value = uint32_t;

// Interprets the spellings of adjacent string literals as one string of
// KIND. *OUT is a new malloc'd block whose length counts the terminating
// zero code unit. False (nothing handed out) when a run of characters
// cannot be converted.
bool cpp_decode_string(cpp_session *reader, const cpp_string *from, size_t count, cpp_string *out,
                       token_kind kind);
// The same as a plain narrow string copied without conversion (for #line
// file names and pragma texts).
bool cpp_decode_string_untranslated(cpp_session *reader, const cpp_string *from, size_t count,
                                    cpp_string *out);

// Appends a numeric escape's value as code units of CONVERTER's width.
void store_escape_value(cpp_session *reader, cpp_char_value value, conversion_buffer *buffer,
                        const charset_converter &converter);

// The value of a character constant token (CHAR, WCHAR, CHAR16, CHAR32 or
// UTF8CHAR); *CHARS_SEEN counts its characters, *IS_UNSIGNED tells its
// signedness.
cpp_char_value cpp_evaluate_char_literal(cpp_session *reader, const lexed_token *token,
                                         unsigned *chars_seen, bool *is_unsigned);

}  // namespace orv
