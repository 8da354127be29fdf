// Event paths: the event list and its recorded events.
#include "diagnostics/event_path.h"

#include <cstdarg>
#include <cstdlib>
#include <libintl.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/format.h"
#include "support/xalloc.h"

namespace orv {

bool event_path::crosses_functions() const
{
    unsigned count = count_events();
    // An empty path has no first event to compare with, so it counts as staying in one function.
    if (count == 0)
        return false;
    const path_event &first = event_at(0);
    // Each later event is compared only with event 0, and function handles by pointer identity.
    for (unsigned i = 1; i < count; i++) {
        const path_event &event = event_at(i);
        if (event.event_function() != first.event_function() ||
            event.event_depth() != first.event_depth())
            return true;
    }
    return false;
}

// The text is duplicated, so the caller may clear the printer whose text it passed right after
// construction.
recorded_path_event::recorded_path_event(location_t location, const void *function, int depth,
                                         const char *text)
    : location_(location), function_(function), depth_(depth), text_(strdup_or_exit(text))
{
}

recorded_path_event::~recorded_path_event()
{
    std::free(text_);
}

event_list_path::~event_list_path()
{
    // The path owns its events; each was created with new in append_event.
    for (unsigned i = 0; i < count_events(); i++)
        delete (*events_)[i];
    vec_free(events_);
}

unsigned event_list_path::append_event(location_t location, const void *function, int depth,
                                       const char *format, ...)
{
    // Clearing first drops any text left in the borrowed printer, so it cannot end up at the front
    // of the event's description.
    printer_clear_text(printer_);
    va_list arguments;
    va_start(arguments, format);
    annotated_location where(global_linemap_table, UNKNOWN_LOCATION, nullptr);
    // An empty format is not translated, because gettext of an empty string returns the catalogue
    // header rather than an empty text.
    message_request message = {*format == '\0' ? format : gettext(format), &arguments, 0, nullptr,
                               &where};
    pp_format(printer_, &message);
    pp_output_formatted_text(printer_);
    va_end(arguments);
    // The event copies the printer's text; the clear below then leaves the borrowed printer empty
    // for its owner.
    vec_push(events_, new recorded_path_event(location, function, depth, printer_text(printer_)));
    printer_clear_text(printer_);
    // Events are only appended, so the new event's index is the count minus one.
    return count_events() - 1;
}

}  // namespace orv
