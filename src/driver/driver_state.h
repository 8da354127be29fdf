// The driver's process-wide run state (one run per process), shared by the
// parts of the driver: what command-line processing and the driver's option
// handler record, what the run sequence, the spec machinery and the running of
// the stages read and update. The switch table, the input list and the option
// vectors are in driver/switches.h; the program name is the diagnostics'
// program_name.
#pragma once

#include <cstdint>
#include <cstdio>

#include "support/obstack.h"

namespace orv {

struct compiler_entry;

// --sysroot= (null when not given) and the suffix that the
// `sysroot_suffix_spec` spec gives (null when none).
extern const char *sysroot;
extern const char *sysroot_suffix;
// --sysroot= was given.
extern int sysroot_changed;

// Set while the specs are loaded: the machine suffix "moxit/10/" (host
// machine, '/', major version, '/') and the target-machine suffix "moxit/";
// both "" before that.
extern const char *machine_suffix;
extern const char *target_machine_suffix;

// The chosen multilib, multilib OS and multiarch directories: null (or ".")
// when there is none.
extern const char *multilib_dir;
extern const char *multilib_os_dir;
extern const char *multiarch_dir;

// Where lists of directories are built for the environment and for
// -print-search-dirs; set up on first use, never freed piecewise.
extern obstack collect_obstack;

// The driver's main obstack, set up at start.
extern obstack driver_obstack;

// Where the NAME=VALUE strings for the environment are built; each export
// sets it up again, and the strings are never freed (the environment keeps
// them).
extern obstack export_buffer;

// The value of -v: the option machinery's variable of that option, which
// -### also sets.
extern int32_t &verbose_flag;

// -E was given (the compilers table reads it).
extern int preprocess_only;

// Response-file expansion changed argv.
extern bool response_file_given;

// 1 when -c, -S or -E is on the command line.
extern int compile_only;

// -o was seen, and its argument (the last one given).
extern int output_given;
extern const char *output_file;

// Library inputs added by the language hook.
extern int library_inputs_added;

// One output name per input: the name that %o passes to the link step.
extern const char **output_names;

// Several inputs go to one run of a compiler.
extern bool inputs_combined;

// The compilers-table row of the current input, and the index of the current
// input (input_count during the link step).
extern compiler_entry *current_compiler;
extern int current_input_index;

// The version text "10.3.0" cut at its first blank, for the specs.
extern const char *compiler_version;

// The relocated exec and libexec prefixes of the installation (null when
// there are none). exec_prefix is a heap text of its own.
extern char *exec_prefix;
extern const char *libexec_prefix;

// The language of the -x in force (null for none or "-x none"), and the input
// count when the last -x other than "none" was seen (-1 before any).
extern const char *current_language;
extern int inputs_at_last_language;

// -fcompare-debug: 0 off; 1 on; -1 switched off; 2 or 3 requested through
// ORV_COMPARE_DEBUG; negated while the second compilation runs. The option
// that the second compilation adds, and -fcompare-debug-second.
extern int compare_debug_mode;
extern const char *compare_debug_option;
extern int compare_debug_second;

// The final-insns dumps of the first and the second compilation.
extern const char *final_insns_dumps[2];

// -save-temps: 0 off, 1 in the current directory, 2 beside the object. The
// base name of -save-temps=obj (a copy of the -o name, cut before the suffix
// of its last component) and its length.
extern int save_temps_mode;
extern char *save_temps_base;
extern int save_temps_base_length;

// Stages killed by the broken-pipe signal, the highest exit code of a stage,
// and the number of commands run or echoed.
extern int broken_pipe_count;
extern int highest_status;
extern int commands_run_count;

// -### seen (each occurrence adds 1): commands are echoed, not run.
extern int echo_only_count;

// --help and --version seen; 1 after --target-help, 2 after --help=.
extern int help_requested;
extern int version_requested;
extern int subprocess_help;

// The argument of --completion=, or null.
extern const char *completion_prefix;

// The getenv spec function may name an undefined variable.
extern bool undefined_env_allowed;

// The -specs= files in command-line order.
struct user_specs_file {
    const char *name;
    user_specs_file *next;
};
extern user_specs_file *user_specs_files;

// Where -time= writes the times of the stages (null when none or when it
// could not be opened).
extern std::FILE *time_report_file;

// The suffix of -fuse-ld= (".plank", ".brass"), or null.
extern const char *linker_suffix;

// The offload targets of -foffload=, separated by ':' (null when none).
extern char *offload_target_list;

}  // namespace orv
