// The text form of diagnostic output, the engine's default output: each
// diagnostic is preceded by the chain of files that include its file, its
// message is prefixed with "FILE:LINE:COLUMN: " and the kind text in their
// colours and followed by the weakness number and the option name when the
// engine shows them, the source lines with carets, labels and fix-it hints
// follow it, then its children, the machine-readable fix-it lines and its
// event path; at the end of a complete run the "-Werror" summary line.
#pragma once

#include "diagnostics/diagnostic.h"

namespace orv {

class text_output final : public diagnostic_output {
public:
    // Installs text_start_span as the engine's span hook.
    explicit text_output(diagnostic_engine *engine);
    void emit(diagnostic_engine *engine, const diagnostic &shown) override;
    void after_emit(diagnostic_engine *engine, const diagnostic &shown) override;
    void finish(diagnostic_engine *engine, bool run_complete) override;
};

// Before the message: the include chain, then the location and kind prefix.
void text_begin_diagnostic(diagnostic_engine *engine, diagnostic_record *record);
// The engine's span hook: the location of a new span of source lines.
void text_start_span(diagnostic_engine *engine, location_parts parts);
// After the message and its suffixes: the source lines of the record's
// locations.
void text_end_diagnostic(diagnostic_engine *engine, diagnostic_record *record, int entry_kind);
// After a complete run with a warning turned into an error, the line that
// says so.
void text_final_summary(diagnostic_engine *engine, bool run_complete);

// "FILE:LINE:COLUMN: KIND: " for RECORD, coloured; malloc'd.
char *diagnostic_build_prefix(diagnostic_engine *engine, diagnostic_record *record);
// "FILE:LINE:COLUMN:" in the locus colour; the program's name stands for a
// null FILE, and line and column are left out where zero (the column also
// when the engine shows none). malloc'd.
char *describe_location(diagnostic_engine *engine, const char *file, int line, int column);
// "FILE: " with FILE in the locus colour; malloc'd.
char *colored_file_prefix(diagnostic_engine *engine, const char *file);
// "In file included from ..." for LOCATION's file unless the last diagnostic
// was in the same file.
void report_include_chain(diagnostic_engine *engine, location_t location);
// Prints a note with its own location prefix and source lines directly after
// the diagnostic being printed, unless notes are inhibited.
void append_note_to_current(diagnostic_engine *engine, location_t location, const char *format,
                            ...);

}  // namespace orv
