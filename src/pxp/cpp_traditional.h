// Traditional mode: macro definitions kept as text and logical lines
// scanned without tokens.
#pragma once

namespace orv {

struct cpp_session;
struct macro_record;

// The definition on the rest of the directive line, kept as text; null
// (reported) when malformed.
macro_record *traditional_create_definition(cpp_session *reader);
// Reads the next logical line of the current input; false when none is left.
bool traditional_scan_logical_line(cpp_session *reader);

}  // namespace orv
