// The environment manager and the variables the driver exports. Every
// environment variable that the driver reads or sets goes through the one
// instance `env`, so that reads and writes can be traced on the standard
// error stream and, when asked, every change can be undone; under -v each
// assignment is echoed on the standard error stream before it takes effect.
// The NAME=VALUE texts given to xput become part of the environment and stay
// alive until the changes are undone (for the rest of the process when they
// may not be). The exports build them on export_buffer: HUBLINK_ORV (by the
// driver object), ORV_EXEC_PREFIX (by process_command), OFFLOAD_TARGET_NAMES,
// HUBLINK_AS_OPTIONS, HUBLINK_ORV_OPTIONS, HUBLINK_LTO_RELAY and MAKEFLAGS
// without a jobserver that cannot be used; COMPILER_PATH and LIBRARY_PATH
// are built on collect_obstack. Option lists are written
// as single-quoted words separated by one blank; a single quote inside a word
// becomes '\'' so that each word reaches the child as one.
#pragma once

#include "support/vec.h"

namespace orv {

struct run_state;

class env_manager {
public:
    // Set once when the driver object is made; this program passes false
    // for both.
    void set_flags(bool can_restore, bool trace);

    // The value of NAME, or null.
    const char *getenv(const char *name);

    // Puts STRING (NAME=VALUE) into the environment. With can_restore the
    // previous value is recorded first (STRING without '=' is an internal
    // error).
    void xput(const char *string);

    // Undoes the recorded changes, the last first; requires can_restore.
    void restore();
    bool restorable() const { return can_restore; }

private:
    struct saved_value {
        char *name;
        char *value;  // null: the variable was unset
    };

    bool can_restore = false;
    bool trace = false;
    vec<saved_value> *saved_values = nullptr;
};

// Exports NAME=VALUE.
void export_variable(const char *name, const char *value);

// HUBLINK_AS_OPTIONS: the assembler-option vector (-Wa, -Xassembler), when
// it holds at least one option.
void export_assembler_options(void);

// HUBLINK_ORV_OPTIONS: the switch table in order, each switch as '-TEXT'
// followed by ' ARG' for each of its arguments; a switch removed by %< (and
// not kept by %>) is left out, but the blanks around it stay. A list longer
// than the host lets one environment string be is written to a new
// temporary file instead, and the variable holds '@' and that file's name.
// Run before every command.
void export_switches_for_children(void);

// When "lto-relay" is found on the exec search path, its name (with a
// backslash before every blank and tab) becomes the `lto_relay` spec of
// RUN and is exported as HUBLINK_LTO_RELAY. The caller runs it only
// without -c, -S, -E.
void export_lto_relay_location(run_state &run);

// Exports OFFLOAD_TARGET_NAMES from the targets of -foffload= when there are
// any, and frees their list.
void export_offload_target_names(run_state &run);

// COMPILER_PATH from the exec search path and LIBRARY_PATH from the
// startfile search path (multilib directories included), existing
// directories only. Run before the link command.
void export_search_path_variables(const run_state &run);

// When MAKEFLAGS names a jobserver ("--jobserver-auth=R,W") whose two
// descriptors are not both positive and open, MAKEFLAGS is exported again
// without that word. Run before the link command.
void check_jobserver_descriptors(void);

}  // namespace orv
