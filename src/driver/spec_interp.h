// The spec language interpreter. Interpreting a spec text builds argument
// vectors and hands each finished command to the command sink (execute):
// plain characters build arguments on the driver's main obstack, blanks end
// them, a newline ends a command, and '%'-escapes insert file names,
// temporary names, switches, other specs and spec-function results, test
// conditions ("%{...}") or change how the next argument is treated. The
// interpreter's state is process-wide (one instance). Malformed specs are
// fatal errors; %e, a failed condition body or spec-function result make an
// interpretation return -1.
#pragma once

#include <cstddef>

#include "platform/files.h"
#include "support/vec.h"

namespace orv {

// Empties *BUFFER (when there is one), keeping its room.
void empty_command_vector(vec<const char *> **buffer);

// Empties the command and response-file buffers and forgets the argument in
// progress, ready for the next command.
void start_new_command(void);

// One generated temporary name; the list grows at the front for the run.
struct temp_name_entry {
    const char *suffix;
    int suffix_length;
    int unique;  // made by %u, %U or %j
    const char *file_name;
    int file_name_length;
    temp_name_entry *next;
};

// Where finished commands go: execute, or a test's collector. The result is
// that of execute (0 success, -1 failure).
using spec_command_sink = int (*)(vec<const char *> *&command);

// Interprets SPEC. With INSIDE_SWITCH every character is literal. MATCHED is
// the text that a trailing '*' of a condition matched (substituted by %*).
// 0 on success, -1 after a reported error, another value: the failed result
// of the command sink.
int interpret_spec(const char *spec, bool inside_switch, const char *matched);

// Empties both buffers, clears the per-command flags, interprets SPEC and
// ends an argument still in progress.
int interpret_spec_fresh(const char *spec, const char *matched);

// The end of a whole spec: a last "|" argument is dropped, HUBLINK_ORV_OPTIONS
// is exported, and a non-empty command goes to the command sink.
int finish_spec_command(void);

// interpret_spec_fresh and, when that succeeds, finish_spec_command.
int run_spec(const char *spec);

// Appends TEXT to the response-file buffer while one is open, else to the
// command buffer; records it for deletion when a flag asks for it (for
// "-x=NAME" the name after the last '=').
void push_spec_argument(const char *text, int delete_always, int delete_on_failure);

// Ends the argument under construction (only while one is in progress).
void finish_spec_argument(void);

// Marks the argument under construction from byte START on as a file name
// derived from the input. It names an output when it goes on past byte
// BASE_END, and such a name is refused when the argument ends if it is the
// same file as an input of the run (refuse_output_naming_input).
void note_derived_name(size_t start, size_t base_end);

// A copy of the LENGTH bytes at TEXT that lives for the run, made on the
// driver's obstack without disturbing the argument under construction.
const char *keep_spec_text(const char *text, size_t length);

// Makes NAME the current input.
void select_input_file(const char *name);

// Makes TEXT (or null: no output reaches the link) the output name of the
// current input. The link step is no input and has no entry: there it
// changes nothing.
void set_current_output_name(const char *text);

// Inserts TEXT as one whole argument.
void insert_spec_argument(const char *text);

// What %D and %I pass to emit_library_dir_option for each directory.
struct dir_option_request {
    const char *option;
    const char *append;
    size_t append_length;  // 0: nothing is appended
    bool omit_relative;
    bool separate_options;
};
// The walk callback of %D and %I; DATA is a dir_option_request. Always null.
void *emit_library_dir_option(char *directory, void *data);

// Inserts switch INDEX of the live table (its arguments only with
// OMIT_FIRST_WORD) and marks it checked; an ignored switch is skipped.
void emit_switch(int index, bool omit_first_word);

// Whether switch INDEX counts as present; PREFIX_LENGTH -1 for an exact
// name. The first decision is kept in the switch's live flags.
bool switch_is_live(int index, int prefix_length);

// %< S and %> S at P (the text after the escape letter): marks the switches
// named S as ignored (and, with KEEP_FOR_DRIVER, kept for the driver).
// Returns the position after S.
const char *remove_switches(const char *p, bool keep_for_driver);

// The braced condition at P (after "%{"): the position after its closing
// '}', or null when a body or spec function failed.
const char *interpret_braced_spec(const char *p);

// Marks the switches that the condition at P (after "%{" or "%<") names as
// checked; USER_DEFINED: any such switch, else only recognized ones. Returns
// where the walk stopped.
const char *mark_spec_switches_valid(const char *p, bool user_defined);

// Marks every switch that some condition of SPEC names.
void mark_switches_of_spec(const char *spec, bool user_defined);

// The call at P (after "%:"): the position after its ')', or null when the
// result failed to interpret. *MATCHED (when given) tells whether the
// function gave a result.
const char *call_spec_function(const char *p, bool *matched, const char *soft_matched);

// Response files: opening ("cannot open nested response file" when one is
// open) and ending collection, which writes the collected arguments to a new
// temporary file and pushes "@" + its name.
void open_response_file(void);
void flush_response_file(void);

// Interprets SPEC and feeds the resulting words back as command-line options.
void apply_self_spec(const char *spec);

// The option default spec NAME: "cpu" and "arch" are applied as self specs
// with "%(VALUE)" replaced by the configured processor; others do nothing.
void apply_option_default_spec(const char *name, const char *spec);

// A temporary name for the escape LETTER ('g', 'u', 'U', 'j', 'm', '|') whose
// suffix starts at P, appended to the argument; SPEC is the whole text (for
// the error message). Returns the position after the suffix.
const char *append_temp_name(const char *spec, const char *p, char letter);

}  // namespace orv
