// The reader's diagnostics as the collection's diagnostic engine's: the
// reader's level gives the kind and its reason the option named after the
// warning; a token that came out of macro expansions is reported where the
// outermost macro was used, with an "in expansion of macro" note for each
// macro it went through; a diagnostic and the notes the reader reports after
// it form one group of the engine. The engine decides on -Werror, -w, the
// system headers and the error limit.
#pragma once

#include <cstdarg>

namespace orv {
struct cpp_session;
class annotated_location;
}  // namespace orv

namespace orv::stage {

struct expansion_trace;

// Whether a group of the engine is open for the notes that may follow the
// reader's last diagnostic, and the macro-expansion notes of the
// diagnostics being reported (innermost first): a fatal error ends the run
// while the engine shows them. All zero is a reader that has reported
// nothing.
struct reader_report_group {
    bool open;
    expansion_trace *traces;
};

// Reports the reader's diagnostic through the global engine, as the
// reader's diagnostic hook does (the arguments are the hook's); true when
// the engine showed it. GROUP is the reading's group state.
bool reader_report_to_engine(reader_report_group &group, int level, int reason,
                             annotated_location *location, const char *message, va_list *args);

// Closes the group left open by the last diagnostic; call it when the input
// has been read.
void reader_report_close_group(reader_report_group &group);

// Frees the notes of the diagnostics that a fatal error left being
// reported; for a release of the reading after the run ended.
void reader_report_release(reader_report_group &group);

// The reader's suggestion hook: the directive name closest to an unknown
// one, for "did you mean", or null.
const char *reader_closest_directive(cpp_session *reader, const char *name,
                                     const char *const *candidates);

}  // namespace orv::stage
