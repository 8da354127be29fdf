/*
 * Each public entry point here opens its va_list, hands a pointer to it to one of four static
 * helpers and closes it after the helper returns. report_at wraps a bare location_t in a
 * stack-local annotated_location over global_linemap_table. report_on takes the caller's
 * annotated_location and checks that it is not null, naming the entry point in the check. Both
 * wrap exactly one emit in diagnostic_group_enter/leave, so each report forms a group of its own.
 * emit_with_kind and report_plural fill a diagnostic_record and return what diagnostic_engine_emit
 * returns.
 */
#include "diagnostics/report.h"

#include <libintl.h>

#include "diagnostics/fatal.h"
#include "support/assertion.h"

namespace orv {

// Fills the record (translating the message) and reports it. A permerror
// becomes a warning or an error by the engine's permissive switch and
// carries the permissive option; otherwise only warnings and pedwarns carry
// their option.
static bool emit_with_kind(annotated_location *location, report_metadata *metadata, int option,
                           const char *message, va_list *args, int kind)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    diagnostic_record record;
    // diagnostic_set_info receives the kind as the caller gave it; for a permerror the record's
    // kind is overwritten just below, so the engine never sees kind_permerror.
    diagnostic_set_info(&record, message, args, location, kind);
    if (kind == kind_permerror) {
        record.kind = engine->permissive ? kind_warning : kind_error;
        // The caller's OPTION plays no part for a permerror; the public permerror entry points
        // pass 0 for that reason.
        record.option = engine->permissive_option;
    } else if (kind == kind_warning || kind == kind_pedwarn) {
        // Errors, notes, sorries and the fatal and internal kinds keep whatever option
        // diagnostic_set_info left in the record.
        record.option = option;
    }
    // Null from every entry point except warning_meta.
    record.metadata = metadata;
    return diagnostic_engine_emit(engine, &record);
}

// One report at a plain location, as a group of its own.
static bool report_at(location_t location, int option, const char *message, va_list *args, int kind)
{
    diagnostic_group_enter();
    // WHERE lives only for this call, so the engine must not keep the pointer past the emit.
    annotated_location where(global_linemap_table, location, nullptr);
    bool shown = emit_with_kind(&where, nullptr, option, message, args, kind);
    diagnostic_group_leave();
    return shown;
}

static bool report_on(annotated_location *location, report_metadata *metadata, int option,
                      const char *message, va_list *args, int kind, const char *entry_point)
{
    diagnostic_group_enter();
    // The check runs after the group is entered, so a failure is raised while this report's group
    // is open; ENTRY_POINT names the public function in that report.
    ORV_ASSERT_IN(location != nullptr, entry_point);
    bool shown = emit_with_kind(location, metadata, option, message, args, kind);
    diagnostic_group_leave();
    return shown;
}

// Plural forms: the count picks the text through ngettext; a count that
// does not fit in 32 bits is reduced to (count % 1000000) + 1000000.
static bool report_plural(annotated_location *location, int option, uint64_t count,
                          const char *singular, const char *plural, va_list *args, int kind)
{
    // Counts up to 0xFFFFFFFF pass unchanged. Larger ones keep their last six digits plus a
    // million: 4294967296 gives 967296 + 1000000 = 1967296, and 5000000000 gives 0 + 1000000 =
    // 1000000, so a huge count still picks a plural form.
    unsigned long n = count > 0xFFFFFFFFu ? static_cast<unsigned long>(count % 1000000 + 1000000)
                                          : static_cast<unsigned long>(count);
    diagnostic_record record;
    // ngettext has already chosen and translated the text, so the translated setter is used
    // instead of diagnostic_set_info.
    diagnostic_set_info_translated(&record, ngettext(singular, plural, n), args, location, kind);
    // Only a plain warning carries its option here; no pedwarn or permerror goes through this
    // path, and no metadata is set.
    if (kind == kind_warning)
        record.option = option;
    // No group is entered here: report_plural_at and the annotated warning_n enter one around this
    // call.
    return diagnostic_engine_emit(global_diagnostic_engine, &record);
}

static bool report_plural_at(location_t location, int option, uint64_t count, const char *singular,
                             const char *plural, va_list *args, int kind)
{
    diagnostic_group_enter();
    annotated_location where(global_linemap_table, location, nullptr);
    bool shown = report_plural(&where, option, count, singular, plural, args, kind);
    diagnostic_group_leave();
    return shown;
}

// KIND is passed through unchanged, so kind_permerror or kind_pedwarn given here still gets
// emit_with_kind's option handling.
bool emit_diagnostic_of_kind(int kind, location_t location, int option, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown = report_at(location, option, message, &args, kind);
    va_end(args);
    return shown;
}

bool emit_diagnostic_of_kind(int kind, annotated_location *location, int option,
                             const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown = report_on(location, nullptr, option, message, &args, kind, "diagnostic_set_info");
    va_end(args);
    return shown;
}

// The caller owns va_start and va_end for ARGS; this variant only forwards the pointer.
bool emit_diagnostic_of_kind_va(int kind, location_t location, int option, const char *message,
                                va_list *args)
{
    return report_at(location, option, message, args, kind);
}

void error_at_input(const char *message, ...)
{
    va_list args;
    va_start(args, message);
    // The engine's current_location is read at the moment of the call, and errors carry no option.
    report_at(global_diagnostic_engine->current_location, 0, message, &args, kind_error);
    va_end(args);
}

void sorry_at_input(const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_at(global_diagnostic_engine->current_location, 0, message, &args, kind_sorry);
    va_end(args);
}

bool warning_at_input(int option, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown =
        report_at(global_diagnostic_engine->current_location, option, message, &args, kind_warning);
    va_end(args);
    return shown;
}

void internal_error(const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_at(global_diagnostic_engine->current_location, 0, message, &args, kind_internal_error);
    va_end(args);
    // The failed assertion follows the report so that control never reaches the end of a function
    // declared [[noreturn]].
    ORV_ASSERT_IN(false, "internal_error");
}

void internal_error_no_backtrace(const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_at(global_diagnostic_engine->current_location, 0, message, &args,
              kind_internal_error_no_backtrace);
    va_end(args);
    ORV_ASSERT_IN(false, "internal_error_no_backtrace");
}

void fatal_error(location_t location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_at(location, 0, message, &args, kind_fatal);
    va_end(args);
    // Like the internal errors, a fatal report is followed by a failed assertion to honour
    // [[noreturn]].
    ORV_ASSERT_IN(false, "fatal_error");
}

void error_at(location_t location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_at(location, 0, message, &args, kind_error);
    va_end(args);
}

void error_at(annotated_location *location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_on(location, nullptr, 0, message, &args, kind_error, "error_at");
    va_end(args);
}

void sorry_at_location(location_t location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_at(location, 0, message, &args, kind_sorry);
    va_end(args);
}

bool warning_at(location_t location, int option, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown = report_at(location, option, message, &args, kind_warning);
    va_end(args);
    return shown;
}

bool warning_at(annotated_location *location, int option, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown = report_on(location, nullptr, option, message, &args, kind_warning, "warning_at");
    va_end(args);
    return shown;
}

bool warning_meta(annotated_location *location, report_metadata *metadata, int option,
                  const char *message, ...)
{
    va_list args;
    va_start(args, message);
    // warning_meta is the one entry point that passes metadata through to the record.
    bool shown =
        report_on(location, metadata, option, message, &args, kind_warning, "warning_meta");
    va_end(args);
    return shown;
}

bool pedwarn(location_t location, int option, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown = report_at(location, option, message, &args, kind_pedwarn);
    va_end(args);
    return shown;
}

bool pedwarn(annotated_location *location, int option, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown = report_on(location, nullptr, option, message, &args, kind_pedwarn, "pedwarn");
    va_end(args);
    return shown;
}

bool permerror(location_t location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    // Option 0 is a placeholder: emit_with_kind replaces it with the engine's permissive_option.
    bool shown = report_at(location, 0, message, &args, kind_permerror);
    va_end(args);
    return shown;
}

bool permerror(annotated_location *location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    bool shown = report_on(location, nullptr, 0, message, &args, kind_permerror, "permerror");
    va_end(args);
    return shown;
}

void inform(location_t location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_at(location, 0, message, &args, kind_note);
    va_end(args);
}

void inform(annotated_location *location, const char *message, ...)
{
    va_list args;
    va_start(args, message);
    report_on(location, nullptr, 0, message, &args, kind_note, "inform");
    va_end(args);
}

void inform_plural(location_t location, uint64_t count, const char *singular, const char *plural,
                   ...)
{
    va_list args;
    va_start(args, plural);
    report_plural_at(location, 0, count, singular, plural, &args, kind_note);
    va_end(args);
}

bool warning_n(location_t location, int option, uint64_t count, const char *singular,
               const char *plural, ...)
{
    va_list args;
    va_start(args, plural);
    bool shown = report_plural_at(location, option, count, singular, plural, &args, kind_warning);
    va_end(args);
    return shown;
}

bool warning_n(annotated_location *location, int option, uint64_t count, const char *singular,
               const char *plural, ...)
{
    va_list args;
    va_start(args, plural);
    // report_on cannot be reused here because it calls emit_with_kind, so its group and null check
    // are repeated around report_plural.
    diagnostic_group_enter();
    ORV_ASSERT_IN(location != nullptr, "warning_n");
    bool shown = report_plural(location, option, count, singular, plural, &args, kind_warning);
    diagnostic_group_leave();
    va_end(args);
    return shown;
}

void error_plural(location_t location, uint64_t count, const char *singular, const char *plural,
                  ...)
{
    va_list args;
    va_start(args, plural);
    report_plural_at(location, 0, count, singular, plural, &args, kind_error);
    va_end(args);
}

void debug_print_path(event_path *path)
{
    // The note is placed at UNKNOWN_LOCATION; only the attached event path carries the information
    // to be shown.
    annotated_location where(global_linemap_table, UNKNOWN_LOCATION, nullptr);
    where.path = path;
    inform(&where, "debug path");
}

void report_assertion_as_internal_error(const char *file, int line, const char *function)
{
    // The report's location is the engine's current input position; only FILE is shortened, and
    // FUNCTION and LINE are printed as given.
    internal_error("in %s, at %s:%d", function, shorten_source_path(file), line);
}

}  // namespace orv
