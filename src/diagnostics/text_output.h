// The text form of diagnostic output, the engine's default output: each
// diagnostic is preceded by the chain of files that include its file, its
// message is prefixed with "FILE:LINE:COLUMN: " and the kind text in their
// colours and followed by the weakness number and the option name when the
// settings ask for them, the source lines with carets, labels and fix-it
// hints follow it, then its children, the machine-readable fix-it lines and
// its event path; at the end of a complete run the "-Werror" summary line.
// The output owns its printer and settings (text_output_state.h).
#pragma once

#include "diagnostics/diagnostic.h"
#include "diagnostics/text_output_state.h"

namespace orv {

class text_output final : public diagnostic_output, public text_output_state {
public:
    // A printer of its own on the standard error stream, without colours,
    // hyperlinks or a line limit; the caret width comes from the printer.
    text_output();
    ~text_output() override;
    text_output(const text_output &) = delete;
    text_output &operator=(const text_output &) = delete;
    void emit(diagnostic_engine *engine, const diagnostic &shown) override;
    void after_emit(diagnostic_engine *engine, const diagnostic &shown) override;
    void finish(diagnostic_engine *engine, bool run_complete) override;
    void write_plain(diagnostic_engine *engine, plain_text_fn put, void *data) override;
    bool is_a(const void *class_id) const override { return class_id == &id; }

    // The class's identifier for is_a.
    static const char id;
};

// The engine's output when it is the text form, else null.
text_output *text_output_of(const diagnostic_engine *engine);
// The text output's settings, for the option handlers; null when another
// form was chosen, which reads none of them.
text_output_options *text_options_of(const diagnostic_engine *engine);
// The settings of the text output's printer and source lines; each does
// nothing when another form was chosen.
// Colours on or off by MODE (a COLOR_MODE_ value; negative: automatic).
void diagnostic_engine_color_mode(diagnostic_engine *engine, int mode);
// Hyperlinks on or off by MODE (a COLOR_MODE_ value; negative: automatic).
void diagnostic_engine_url_mode(diagnostic_engine *engine, int mode);
// Source lines are cut at VALUE - 1 columns; 0 takes the terminal's width
// when the printer writes to a terminal, else no limit.
void diagnostic_engine_caret_width(diagnostic_engine *engine, int value);
// -fmessage-length=LENGTH: the printer's line limit, then the caret width.
void diagnostic_engine_message_length(diagnostic_engine *engine, int length);
// -fdiagnostics-show-location=: the printer's prefix rule (a PREFIX_RULE_).
void diagnostic_engine_prefix_rule(diagnostic_engine *engine, int rule);

// Before the message: the include chain, then the location and kind prefix.
void text_begin_diagnostic(text_output_state *text, diagnostic_record *record);
// The span hook at start: the location of a new span of source lines.
void text_start_span(text_output_state *text, location_parts parts);
// After the message and its suffixes: the source lines of the record's
// locations.
void text_end_diagnostic(text_output_state *text, diagnostic_record *record, int entry_kind);
// After a complete run with a warning turned into an error, the line that
// says so.
void text_final_summary(text_output_state *text, diagnostic_engine *engine, bool run_complete);

// "FILE:LINE:COLUMN: KIND: " for RECORD, coloured; malloc'd.
char *diagnostic_build_prefix(text_output_state *text, diagnostic_record *record);
// "FILE:LINE:COLUMN:" in the locus colour, FILE with its control bytes
// escaped (escape_terminal_controls); the program's name stands for a
// null FILE, and line and column are left out where zero (the column also
// when the settings show none). malloc'd.
char *describe_location(text_output_state *text, const char *file, int line, int column);
// "FILE: " with FILE in the locus colour; malloc'd.
char *colored_file_prefix(text_output_state *text, const char *file);
// "In file included from ..." for LOCATION's file unless the last diagnostic
// was in the same file.
void report_include_chain(text_output_state *text, location_t location);
// Prints a note with its own location prefix and source lines directly after
// the diagnostic being printed, unless notes are inhibited or the output is
// not the text form.
void append_note_to_current(diagnostic_engine *engine, location_t location, const char *format,
                            ...);

}  // namespace orv
