// The preprocessor's diagnostics funnel: every message of the library
// leaves through these entry points, which choose the location, translate
// the message in the "pxplib" domain and hand it, with its arguments
// unformatted, to the client's diagnostic hook. Each returns the hook's
// verdict (true when the diagnostic was emitted).
#pragma once

#include <cstdarg>

#include "locations/line_map.h"
#include "pxp/pxp.h"

namespace orv {

struct cpp_session;
class annotated_location;

// The current position: traditional mode uses the directive's line or the
// highest line read; otherwise the token before the current one, or 0 when
// none was lexed in the current run.
location_t cpp_current_position(cpp_session *reader);

// At the current position, as cpp_report.
bool cpp_report_warning(cpp_session *reader, int reason, const char *message, ...);
bool cpp_report_pedantic(cpp_session *reader, int reason, const char *message, ...);
bool cpp_report_warning_syshdr(cpp_session *reader, int reason, const char *message, ...);

// At LOCATION; a non-zero COLUMN replaces the location's own column.
bool cpp_report_with_line(cpp_session *reader, int level, location_t location, unsigned column,
                          const char *message, ...);
bool cpp_report_warning_with_line(cpp_session *reader, int reason, location_t location,
                                  unsigned column, const char *message, ...);
bool cpp_report_pedantic_with_line(cpp_session *reader, int reason, location_t location,
                                   unsigned column, const char *message, ...);
bool cpp_report_warning_with_line_syshdr(cpp_session *reader, int reason, location_t location,
                                         unsigned column, const char *message, ...);
bool cpp_report_at(cpp_session *reader, int level, location_t location, const char *message, ...);
// The caller's rich location is passed on unchanged.
bool cpp_report_at_rich(cpp_session *reader, int level, annotated_location *location,
                        const char *message, ...);

// "MESSAGE: error text" for the current errno, at the current position.
bool cpp_report_errno(cpp_session *reader, int level, const char *message);
// "FILE: error text" at LOCATION; an empty name reads "stdout".
bool cpp_report_errno_filename(cpp_session *reader, int level, const char *file,
                               location_t location);

}  // namespace orv
