// Spec functions: %:NAME(ARGS) calls the handler of NAME in the table with
// the words that ARGS interprets into; a non-null result is interpreted in
// place as spec text (inside a braced condition a non-null result counts as
// matched, so "" is the answer "true"). The table is a constant array of the
// twenty built-in functions searched linearly by exact name and ended by a
// row {null, null}. Malformed calls (wrong argument counts or texts) are fatal
// errors; the functions that serve specs files answer some of them with null.
#pragma once

namespace orv {

struct run_state;

// A handler receives (the run, argument count, argument texts) and returns a
// text or null; the caller never releases the text.
using spec_function_handler = const char *(*)(run_state &run, int argc, const char **argv);

struct spec_function {
    const char *name;
    spec_function_handler handler;
};

// The built-in table.
extern const spec_function spec_function_table[];

// The row of NAME (LENGTH bytes) in TABLE, or null.
const spec_function *find_spec_function(const spec_function *table, const char *name, int length);

// Keeps the new heap TEXT for the rest of RUN as a handler's result: it
// moves to the driver's obstack (keep_spec_text) and the heap copy is
// released.
const char *keep_spec_result(run_state &run, char *text);

// PREFIX followed by TEXT as a new heap text in which each character of
// TEXT that the interpreter reads specially (blank, tab, newline, '|', '%'
// and '\\') has a backslash before it: interpreted as spec text, TEXT stays
// within one argument and is taken as it is.
char *spec_literal_word(const char *prefix, const char *text);

// The handlers, by concept.
// Text: getenv (NAME SUFFIX), pass-through-libs (WORDS...), replace-extension
// (NAME EXT), print-asm-header ().
const char *spec_fn_getenv(run_state &run, int argc, const char **argv);
const char *spec_fn_pass_through_libs(run_state &run, int argc, const char **argv);
const char *spec_fn_replace_extension(run_state &run, int argc, const char **argv);
const char *spec_fn_print_asm_header(run_state &run, int argc, const char **argv);

// Files: if-exists (FILE), if-exists-else (FILE ELSE), replace-outfile
// (OLD NEW), remove-outfile (NAME), include (FILE), find-file (FILE),
// find-plugindir (), fortran-preinclude-file (OPTION FILE DIRECTORY).
const char *spec_fn_if_exists(run_state &run, int argc, const char **argv);
const char *spec_fn_if_exists_else(run_state &run, int argc, const char **argv);
const char *replace_outfile_spec_function(run_state &run, int argc, const char **argv);
const char *remove_outfile_spec_function(run_state &run, int argc, const char **argv);
const char *include_spec_function(run_state &run, int argc, const char **argv);
const char *find_file_spec_function(run_state &run, int argc, const char **argv);
const char *find_plugindir_spec_function(run_state &run, int argc, const char **argv);
const char *spec_fn_fortran_preinclude_file(run_state &run, int argc, const char **argv);

// Conditions on numbers and option state: gt (... A B), debug-level-gt (N),
// sanitize (KIND).
const char *greater_than_spec_func(run_state &run, int argc, const char **argv);
const char *debug_level_greater_than_spec_func(run_state &run, int argc, const char **argv);
const char *spec_fn_sanitize(run_state &run, int argc, const char **argv);

// version-compare (OP V1 [V2] SWITCH RESULT).
const char *version_compare_spec_function(run_state &run, int argc, const char **argv);
// Negative, 0 or positive as version A sorts before, equal to or after B;
// both must be dotted decimal numbers without leading zeros (fatal
// "invalid version number" otherwise, A checked first).
int compare_version_strings(const char *a, const char *b);

// -fcompare-debug: compare-debug-dump-opt (), compare-debug-self-opt (),
// compare-debug-auxbase-opt (NAME).
const char *compare_debug_dump_opt_spec_function(run_state &run, int argc, const char **argv);
const char *spec_fn_compare_debug_self_opt(run_state &run, int argc, const char **argv);
const char *spec_fn_compare_debug_auxbase_opt(run_state &run, int argc, const char **argv);

}  // namespace orv
