// The diagnostics funnel: location choice, translation and the client's hook.

#include "pxp/cpp_report.h"

#include <cerrno>
#include <libintl.h>

#include "locations/rich_location.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"
#include "support/strbuild.h"

namespace orv {

// The lookup is in the library's own "pxplib" domain, so the client's current text domain does not
// change the library's messages.
static const char *cpp_translate(const char *message)
{
    return dgettext("pxplib", message);
}

// Every entry point ends here. A missing diagnostic hook counts as a broken precondition and is
// reported as a failed assertion. The message is translated, but its arguments stay unformatted
// for the hook, and the hook's return value becomes every caller's result.
static bool cpp_diagnostic_at(cpp_session *reader, int level, int reason,
                              annotated_location *location, const char *message, va_list *args)
{
    if (reader->hooks.diagnostic == nullptr)
        report_failed_assertion("libpxp/errors", 41, "cpp_diagnostic_at");
    return reader->hooks.diagnostic(reader, level, reason, location, cpp_translate(message), args);
}

// In traditional mode this is the directive's line while a directive is being read, and otherwise
// the line table's top line location.
location_t cpp_current_position(cpp_session *reader)
{
    if (reader->settings.traditional) {
        if (reader->state.in_directive)
            return reader->directive_line;
        return reader->line_table->top_line_location;
    }
    // cur_token points past the token just lexed, so cur_token[-1] is the latest one. At the run's
    // base there is none, and 0 is returned instead of reading before the block.
    if (reader->cur_token == reader->cur_run->base)
        return 0;
    return reader->cur_token[-1].location;
}

// The location carries no extra range, only the current position.
static bool cpp_report_here(cpp_session *reader, int level, int reason, const char *message,
                            va_list *args)
{
    annotated_location location(reader->line_table, cpp_current_position(reader), nullptr);
    return cpp_diagnostic_at(reader, level, reason, &location, message, args);
}

// A column of 0 keeps the location's own column; any other value is forced, so column 5 is shown
// as column 5 whatever the location says. A missing hook fails here, before the location is built.
static bool cpp_diagnostic_with_line(cpp_session *reader, int level, int reason, location_t where,
                                     unsigned column, const char *message, va_list *args)
{
    if (reader->hooks.diagnostic == nullptr)
        report_failed_assertion("libpxp/errors", 159, "cpp_diagnostic_with_line");
    annotated_location location(reader->line_table, where, nullptr);
    if (column != 0)
        location.forced_column = int(column);
    return cpp_diagnostic_at(reader, level, reason, &location, message, args);
}

// Every entry point collects its arguments and calls one core.
#define CPP_REPORT_WITH(call)                                                                      \
    va_list args;                                                                                  \
    va_start(args, message);                                                                       \
    bool emitted = call;                                                                           \
    va_end(args);                                                                                  \
    return emitted

// The level is the caller's and no warning reason is attached; the next three fix the level and
// take a reason.
bool cpp_report(cpp_session *reader, int level, const char *message, ...)
{
    CPP_REPORT_WITH(cpp_report_here(reader, level, CPP_W_NONE, message, &args));
}

bool cpp_report_warning(cpp_session *reader, int reason, const char *message, ...)
{
    CPP_REPORT_WITH(cpp_report_here(reader, CPP_DL_WARNING, reason, message, &args));
}

bool cpp_report_pedantic(cpp_session *reader, int reason, const char *message, ...)
{
    CPP_REPORT_WITH(cpp_report_here(reader, CPP_DL_PEDWARN, reason, message, &args));
}

// This differs from cpp_report_warning only in its level, CPP_DL_WARNING_SYSHDR.
bool cpp_report_warning_syshdr(cpp_session *reader, int reason, const char *message, ...)
{
    CPP_REPORT_WITH(cpp_report_here(reader, CPP_DL_WARNING_SYSHDR, reason, message, &args));
}

// The location is explicit and the column optional, and no warning reason is attached.
bool cpp_report_with_line(cpp_session *reader, int level, location_t location, unsigned column,
                          const char *message, ...)
{
    CPP_REPORT_WITH(
        cpp_diagnostic_with_line(reader, level, CPP_W_NONE, location, column, message, &args));
}

bool cpp_report_warning_with_line(cpp_session *reader, int reason, location_t location,
                                  unsigned column, const char *message, ...)
{
    CPP_REPORT_WITH(
        cpp_diagnostic_with_line(reader, CPP_DL_WARNING, reason, location, column, message, &args));
}

bool cpp_report_pedantic_with_line(cpp_session *reader, int reason, location_t location,
                                   unsigned column, const char *message, ...)
{
    CPP_REPORT_WITH(
        cpp_diagnostic_with_line(reader, CPP_DL_PEDWARN, reason, location, column, message, &args));
}

bool cpp_report_warning_with_line_syshdr(cpp_session *reader, int reason, location_t location,
                                         unsigned column, const char *message, ...)
{
    CPP_REPORT_WITH(cpp_diagnostic_with_line(reader, CPP_DL_WARNING_SYSHDR, reason, location,
                                             column, message, &args));
}

// The location is taken as given, with no forced column.
static bool cpp_report_at_v(cpp_session *reader, int level, location_t where, const char *message,
                            va_list *args)
{
    annotated_location location(reader->line_table, where, nullptr);
    return cpp_diagnostic_at(reader, level, CPP_W_NONE, &location, message, args);
}

bool cpp_report_at(cpp_session *reader, int level, location_t location, const char *message, ...)
{
    CPP_REPORT_WITH(cpp_report_at_v(reader, level, location, message, &args));
}

// The caller's location goes to the hook as it is, so any ranges already added to it are kept.
bool cpp_report_at_rich(cpp_session *reader, int level, annotated_location *location,
                        const char *message, ...)
{
    CPP_REPORT_WITH(cpp_diagnostic_at(reader, level, CPP_W_NONE, location, message, &args));
}

// errno is saved first, before translation or formatting can change it. The translated message is
// passed as an argument to "%s: %s", not as the format, so a '%' in it is printed as is.
bool cpp_report_errno(cpp_session *reader, int level, const char *message)
{
    int error = errno;
    return cpp_report(reader, level, "%s: %s", cpp_translate(message), errno_text(error));
}

// errno is captured the same way, and the report goes to LOCATION, not the current position. FILE
// must not be null.
bool cpp_report_errno_filename(cpp_session *reader, int level, const char *file,
                               location_t location)
{
    int error = errno;
    // An empty name stands for standard output and is shown as the translated "stdout".
    if (file[0] == 0)
        file = cpp_translate("stdout");
    return cpp_report_at(reader, level, location, "%s: %s", file, errno_text(error));
}

}  // namespace orv
