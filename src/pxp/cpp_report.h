// The preprocessor's diagnostics funnel: every message of the library
// leaves through these entry points, which choose the location, translate
// the message in the "pxplib" domain and hand it, with its arguments
// unformatted, to the client's diagnostic hook. Each returns the hook's
// verdict (true when the diagnostic was emitted).
#pragma once

#include <cstdarg>

#include "locations/line_map.h"

namespace orv {

struct cpp_session;
class annotated_location;

// Diagnostic levels.
enum : int {
    CPP_DL_WARNING = 0,
    CPP_DL_WARNING_SYSHDR = 1,  // given inside system headers too
    CPP_DL_PEDWARN = 2,
    CPP_DL_ERROR = 3,
    CPP_DL_ICE = 4,
    CPP_DL_NOTE = 5,
    CPP_DL_FATAL = 6,
};

// Warning reasons (which option controls a warning); 0 for errors and notes.
enum : int {
    CPP_W_NONE = 0,
    CPP_W_DEPRECATED = 1,
    CPP_W_COMMENTS = 2,
    CPP_W_TRIGRAPHS = 4,
    CPP_W_MULTICHAR = 5,
    CPP_W_TRADITIONAL = 6,
    CPP_W_LONG_LONG = 7,
    CPP_W_ENDIF_LABELS = 8,
    CPP_W_VARIADIC_MACROS = 10,
    CPP_W_BUILTIN_MACRO_REDEFINED = 11,
    CPP_W_UNDEF = 13,
    CPP_W_UNUSED_MACROS = 14,
    CPP_W_CXX_OPERATOR_NAMES = 15,
    CPP_W_NORMALIZE = 16,
    CPP_W_WARNING_DIRECTIVE = 18,
    CPP_W_LITERAL_SUFFIX = 19,
    CPP_W_DATE_TIME = 20,
    CPP_W_PEDANTIC = 21,
    CPP_W_C90_C99_COMPAT = 22,
    CPP_W_C11_C2X_COMPAT = 23,
    CPP_W_CXX11_COMPAT = 24,
    CPP_W_EXPANSION_TO_DEFINED = 25,
};

// The current position: traditional mode uses the directive's line or the
// highest line read; otherwise the token before the current one, or 0 when
// none was lexed in the current run.
location_t cpp_current_position(cpp_session *reader);

// At the current position.
bool cpp_report(cpp_session *reader, int level, const char *message, ...);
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
