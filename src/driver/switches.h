// The products of command-line processing that the specs read: the switch
// table (every option the specs may test or pass on, in command-line order),
// the input list (files and linker words in command-line order) and the three
// vectors of options passed verbatim to one stage (preprocessor, assembler,
// linker). Each array keeps, after its last counted element, an element with
// a null text or name as a terminator once command-line processing is done.
// Everything here lives for the whole run, in the run state's member parsed
// (driver/run_state.h), which the functions here take.
#pragma once

#include "support/vec.h"

namespace orv {

struct compiler_entry;
struct parsed_state;

// Bits of switch_record::live_flags, written by the spec interpreter.
constexpr unsigned SWITCH_LIVE = 0x1;
constexpr unsigned SWITCH_FALSE = 0x2;   // cancelled by a later switch
constexpr unsigned SWITCH_IGNORE = 0x4;  // ignored by %<
constexpr unsigned SWITCH_IGNORE_PERMANENTLY = 0x8;
constexpr unsigned SWITCH_KEEP_FOR_DRIVER = 0x10;  // ignored, still given to the driver (%>)

struct switch_record {
    const char *text;          // the switch without its leading '-'
    const char **args;         // null-terminated arguments, or null when none
    unsigned live_flags;       // SWITCH_...; 0 when saved
    unsigned char recognized;  // the option machinery knows the option
    unsigned char checked;     // known to be valid (by the handler or a spec)
    unsigned char emit_mark;   // used by the interpreter for ordered output
};

// A switch table: COUNT entries in an array of CAPACITY (plus the terminator).
struct switch_table {
    switch_record *entries;
    int count;
    int capacity;
};

// Makes room for one more entry in the live table: 16 entries at first, then
// the capacity doubles.
void grow_switch_table(parsed_state &parsed);

// Appends a switch to the live table. TEXT begins with '-', which is dropped;
// the first ARG_COUNT pointers of ARGS are copied into a new null-terminated
// array (no array when ARG_COUNT is 0).
void append_switch(parsed_state &parsed, const char *text, int arg_count, const char *const *args,
                   bool checked, bool recognized);

// Stores the null-text terminator after the last entry of the live table.
void terminate_switch_table(parsed_state &parsed);

struct input_file_record {
    const char *name;          // the file name as given, or a linker word
    const char *language;      // the -x language in force, "*" for linker words, or null
    compiler_entry *compiler;  // chosen for it, or null
    unsigned char compiled;    // its spec has run
    unsigned char preprocessed;
};

// Appends an input (16 entries at first, then doubling).
void append_input_file(parsed_state &parsed, const char *name, const char *language);

// Stores the null-name terminator after the last input.
void terminate_input_list(parsed_state &parsed);

// Append a new NUL-terminated copy of the LENGTH bytes at TEXT.
void append_preprocessor_option(parsed_state &parsed, const char *text, size_t length);
void append_assembler_option(parsed_state &parsed, const char *text, size_t length);
void append_linker_option(parsed_state &parsed, const char *text, size_t length);

}  // namespace orv
