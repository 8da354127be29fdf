// The spec language interpreter. Interpreting a spec text builds argument
// vectors and hands each finished command to the run's command sink
// (execute): plain characters build an argument, blanks end it, a newline
// ends a command, and '%'-escapes insert file names, temporary names,
// switches, other specs and spec-function results, test conditions
// ("%{...}") or change how the next argument is treated. A spec_interpreter
// holds one command under construction; what the run's interpreters share
// (the current input, the temporary names, the nesting bounds) is the
// run_state's member `interpreter`. A spec-function call interprets its
// arguments with a fresh interpreter of its own. Malformed specs are fatal
// errors; %e, a failed condition body or spec-function result make an
// interpretation return -1.
#pragma once

#include <cstddef>

#include "support/obstack.h"
#include "support/vec.h"

namespace orv {

struct installation_state;
struct run_state;

// One generated temporary name; the list grows at the front for the run.
struct temp_name_entry {
    const char *suffix;
    int suffix_length;
    int unique;  // made by %u, %U or %j
    const char *file_name;
    int file_name_length;
    temp_name_entry *next;
};

// What an interpreter builds on the heap: the words of its command, those
// collected for a response file and the argument under construction. The
// run owns it (the live storages, innermost first, are a member of the
// `interpreter` record), so that a fatal error, which leaves the
// interpreters' frames without destroying them, leaves nothing that the
// run's release does not free.
struct spec_interpreter_storage {
    vec<const char *> *command;
    vec<const char *> *response_words;
    obstack argument;
    spec_interpreter_storage *outer;  // the storage of the next interpreter out
};

// Frees every storage of *LIVE and empties the list.
void release_interpreter_storages(spec_interpreter_storage **live);

// Where finished commands go: execute, or a test's collector. The result is
// that of execute (0 success, -1 failure).
using spec_command_sink = int (*)(run_state &run, vec<const char *> *&command);

class spec_interpreter {
public:
    explicit spec_interpreter(run_state &run);
    ~spec_interpreter();
    spec_interpreter(const spec_interpreter &) = delete;
    spec_interpreter &operator=(const spec_interpreter &) = delete;

    // Interprets SPEC. With INSIDE_SWITCH every character is literal. MATCHED
    // is the text that a trailing '*' of a condition matched (substituted by
    // %*). 0 on success, -1 after a reported error, another value: the
    // failed result of the command sink.
    int interpret(const char *spec, bool inside_switch, const char *matched);

    // Empties the command, clears the per-command flags, interprets SPEC and
    // ends an argument still in progress.
    int interpret_fresh(const char *spec, const char *matched);

    // The end of a whole spec: a last "|" argument is dropped,
    // HUBLINK_ORV_OPTIONS is exported, and a non-empty command goes to the
    // command sink.
    int finish_command();

    // interpret_fresh and, when that succeeds, finish_command.
    int run(const char *spec);

    // The words of the command under construction (null before the first).
    vec<const char *> *command() const { return command_; }

    // Appends TEXT to the response-file words while one is open, else to the
    // command; records it for deletion when a flag asks for it (for
    // "-x=NAME" the name after the last '=').
    void push_argument(const char *text, int delete_always, int delete_on_failure);

    // Inserts TEXT as one whole argument.
    void insert_argument(const char *text);

    // Inserts switch INDEX of the live table (its arguments only with
    // OMIT_FIRST_WORD) and marks it checked; an ignored switch is skipped.
    void emit_switch(int index, bool omit_first_word);

    // Response files: opening ("cannot open nested response file" when one
    // is open) and ending collection ("cannot close nonexistent response
    // file" when none is open), which writes the collected arguments to a
    // new temporary file and pushes "@" + its name.
    void open_response_file();
    void flush_response_file();

private:
    // spec_interp.cpp: arguments and commands.
    void start_new_command();
    void append(const char *text, size_t length);
    void append_string(const char *text);
    void append_char(char c);
    size_t argument_length() const;
    void finish_argument();
    void end_argument_in_progress();
    void note_derived_name(size_t start, size_t base_end);
    bool command_ends_in_pipe() const;
    int end_command_at_newline();
    int send_command();
    const char *locate_startfile(const char *text);

    // spec_escapes.cpp: the '%'-escapes. interpret_escape returns the
    // position after the escape at P (just after the '%') in SPEC, or null
    // when the interpretation of SPEC ends here with *RESULT (0 at a repeated
    // %x{} or an unterminated %(, -1 after an error, or the failed result of a
    // command).
    const char *interpret_escape(const char *spec, const char *p, const char *matched, int *result);
    int interpret_named_spec(const char *name, const char *text);
    int interpret_builtin_spec(const char *name);
    void append_base_name(size_t length);
    void push_combined_inputs();
    void push_output_names();
    void insert_option_vector(const vec<char *> *options);
    void emit_include_options();
    const char *interpret_output_braces(const char *spec, const char *p);
    const char *interpret_response_braces(const char *spec, const char *p);

    // spec_temp_names.cpp: %g, %u, %U, %j, %m and %|.
    const char *append_temp_name(const char *spec, const char *p, char letter);
    void append_kept_name(const char *name, size_t length);
    void append_kept_output(const char *name);
    bool save_temps_candidate_usable(const char *name);

    // spec_conditions.cpp: "%{...}" at P (after "%{"): the position after its
    // closing '}', or null when a body or spec function failed.
    const char *interpret_braced_spec(const char *p);
    const char *interpret_body(const char *p, const char *atom, size_t atom_length,
                               bool group_starred, bool matched);
    void emit_marked_switches();

    // spec_functions.cpp: the call at P (after "%:"): the position after its
    // ')', or null when the result failed to interpret. *MATCHED (when given)
    // tells whether the function gave a result.
    const char *call_spec_function(const char *p, bool *matched, const char *soft_matched);

    run_state &run_;
    // This interpreter's storage, which the members below name.
    spec_interpreter_storage *storage_;
    // The arguments of the command being built, and those collected for a
    // response file while one is open.
    vec<const char *> *&command_;
    vec<const char *> *&response_words_;
    bool inside_response_file_ = false;
    // The argument under construction; its finished text moves to the
    // driver's obstack.
    obstack &argument_;
    // The per-command flags: an argument is under construction; the next
    // finished argument names a file to delete always (1 from temporary
    // names, 2 from %d); it is this input's output file (%w); it is searched
    // on the startfile path (%s); it is a linker script (%T); a command
    // continues after a trailing "|" under -pipe; the suffix set by
    // %.SUFFIX.
    int argument_in_progress_ = 0;
    int delete_this_argument_ = 0;
    int arg_is_output_file_ = 0;
    int arg_is_library_file_ = 0;
    int arg_is_linker_script_ = 0;
    int command_reads_pipe_ = 0;
    const char *suffix_substitution_ = nullptr;
    // Where the argument under construction holds a file name derived from
    // the input (its base name, a kept -save-temps name, a switch's argument
    // with its suffix replaced), and where the base part of that name ends;
    // -1: none. Such a name is refused when the argument ends if it names an
    // output (goes on past the base) that is the same file as an input of the
    // run (refuse_output_naming_input).
    int derived_name_start_ = -1;
    int derived_name_base_end_ = 0;
};

// A spec run of its own: a fresh interpreter's run of SPEC.
int run_spec(run_state &run, const char *spec);

// A copy of the LENGTH bytes at TEXT that lives for RUN, on its driver's
// obstack.
const char *keep_spec_text(run_state &run, const char *text, size_t length);

// Makes NAME the current input of the run's interpreters.
void select_input_file(run_state &run, const char *name);

// Makes TEXT (or null: no output reaches the link) the output name of the
// current input. The link step is no input and has no entry: there it
// changes nothing.
void set_current_output_name(run_state &run, const char *text);

// What %D and %I pass to emit_library_dir_option for each directory, and
// the interpreter the option goes to.
struct dir_option_request {
    const char *option;
    const char *append;
    size_t append_length;  // 0: nothing is appended
    bool omit_relative;
    bool separate_options;
    spec_interpreter *interpreter;
    const installation_state *installation;  // where the known directories are
};
// The walk callback of %D and %I; DATA is a dir_option_request. Always null.
void *emit_library_dir_option(char *directory, void *data);

// Whether switch INDEX counts as present; PREFIX_LENGTH -1 for an exact
// name. The first decision is kept in the switch's live flags.
bool switch_is_live(int index, int prefix_length);

// %< S and %> S at P (the text after the escape letter): marks the switches
// named S as ignored (and, with KEEP_FOR_DRIVER, kept for the driver).
// Returns the position after S.
const char *remove_switches(const char *p, bool keep_for_driver);

// Marks the switches that the condition at P (after "%{" or "%<") names as
// checked; USER_DEFINED: any such switch, else only recognized ones. Returns
// where the walk stopped.
const char *mark_spec_switches_valid(const char *p, bool user_defined);

// Marks every switch that some condition of SPEC names.
void mark_switches_of_spec(const char *spec, bool user_defined);

// Interprets SPEC and feeds the resulting words back as command-line options.
void apply_self_spec(run_state &run, const char *spec);

// The option default spec NAME: "cpu" and "arch" are applied as self specs
// with "%(VALUE)" replaced by the configured processor; others do nothing.
void apply_option_default_spec(run_state &run, const char *name, const char *spec);

}  // namespace orv
