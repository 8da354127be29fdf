// Shared part of the stand-in stage programs (compilers proper, linkhub,
// exestub, lto-relay): the run log, response files, the test controls read
// from the environment, the answers to --help and --version, and file
// helpers. The staged `as`, a wrapper around the host assembler (which reads
// response files itself), uses only the run log.
//
// Test controls obeyed by every stand-in (prog is the program's name, the
// last component of argv[0]; a list holds entries separated by ','):
//  ORV_STAGE_LOG=FILE        append one line per run: the name, the
//                            arguments, "##", the HUBLINK_ variables
//  ORV_STAGE_LOG_ENV=A,B     also log these variables when they are set
//  ORV_STAGE_EXIT=prog:CODE  after its work, exit with CODE
//  ORV_STAGE_SIGNAL=prog:SIG after its work, die by signal SIG (INT, TERM,
//                            KILL, QUIT, PIPE, SEGV, ... with or without "SIG")
//  ORV_STAGE_SIGNAL_PARENT=prog:SIG  after its work, send SIG to the program
//                            that started it (the driver), then go on
// A misused control ends the run with status 125. The compilers proper add
// ORV_STAGE_ICE and ORV_STAGE_DUMP_DIFFER (compiler.cpp). README.md beside
// this file has the details.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/output_file.h"

namespace orv::stage {

// Exit status of a run whose test control is misused.
constexpr int kControlMisuseStatus = 125;

// One run of a stand-in: its name (last component of argv[0]) and its
// arguments (argv[1] on).
struct stage_run {
    std::string name;
    std::vector<std::string> args;
};

// Builds the run record and appends its line to ORV_STAGE_LOG when set.
stage_run stage_log_run(int argc, char **argv);

// stage_log_run, then each "@FILE" argument of the record is replaced by the
// arguments that FILE holds, response files in it included, as the stage
// programs read them (a file that cannot be read stays an argument). The log
// shows the arguments as given.
stage_run stage_begin(int argc, char **argv);

// Value of the entry for `name` in a control variable holding
// "prog[:value],prog[:value],...": true when an entry names the program;
// `value` gets the text after the first ':' ("" without one).
bool stage_control_entry(const char *variable, const std::string &name, std::string &value);

// Ends a run whose work succeeded: applies ORV_STAGE_SIGNAL and ORV_STAGE_EXIT
// for this program, else exits with status 0.
[[noreturn]] void stage_finish(const stage_run &run);

// The whole run of a stand-in: stage_begin, then WORK; a nonzero status from
// WORK is the run's exit status, else stage_finish ends the run.
int stage_main(int argc, char **argv, int (*work)(const stage_run &run));

// Answers --version, and but for a compiler proper (whose option machinery
// prints the listings) --help and --target-help, on standard output and
// finishes the run; returns when the arguments hold no such request.
void stage_answer_info_request(const stage_run &run, bool compiler_proper);

// Flushes standard output after a listing: true when all of it was written,
// else false after "NAME: error: cannot write to standard output: ERROR" on
// standard error.
bool stage_flush_listing(const stage_run &run);

// The version line "NAME (ORV stand-in) 10.3.0".
std::string stage_version_line(const std::string &name);

// Prints "NAME: TEXT" and a newline on standard error.
void stage_message(const std::string &name, const std::string &text);

// Reads a whole file ("-" is standard input); false with errno set on failure.
bool stage_read_file(const std::string &path, std::string &text);

// From here to its end the run takes no fatal signal (those that come wait,
// and go with the process): once an output is in place, the run ends with
// the status it reports, so that the driver keeps what a good run wrote.
void stage_hold_fatal_signals();

// Writes a whole file, replacing it only once all of it is written ("-" is
// standard output; see platform/output_file.h); a new file gets MODE less
// the umask, a replaced one keeps its own. The run's last step: it holds the
// fatal signals (stage_hold_fatal_signals) first.
moxit_output_result stage_write_file(const std::string &path, const std::string &text,
                                     mode_t mode = 0666);

// Description of the current errno value with its symbolic name, as the
// platform words it: "No such file or directory (ENOENT)".
std::string stage_errno_text();

// Text in double quotes with '"' and '\\' escaped, as the stand-ins write file
// names into their outputs.
std::string stage_quote(const std::string &text);

// Last component of a path, after the last '/'.
std::string stage_base_name(const std::string &path);

// Splits a text into lines without their newlines (a last line without a
// newline counts).
std::vector<std::string> stage_split_lines(const std::string &text);

}  // namespace orv::stage
