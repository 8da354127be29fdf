// Translation of installation-relative prefixes. A prefix that begins with
// the standard prefix ("/dev/env/MOXDIR" or the directory the driver was
// started from) is rewritten relative to a key ("@ORV" stands for the
// variable ORV_ROOT, else the standard prefix; "$NAME" for the variable
// NAME); "/../" components are removed while the directory before them
// cannot be searched; "/dev/env/" names are made canonical by the platform.
#pragma once

#include <cstddef>

namespace orv {

struct installation_state;

// The standard prefix at start. The one in force, standard_prefix, is a
// member of the run state's installation record (driver/run_state.h).
extern const char default_standard_prefix[];

// A new text: PATH with the standard prefix replaced by COMPONENT's key (when
// COMPONENT is given), "/../" removed, "/dev/env/" names canonical and every
// '\\' turned into '/'.
char *relocate_path(installation_state &installation, const char *path, const char *component);

// Replaces a leading "@KEY" or "$KEY" by the key's value, again while the
// result starts with one; TEXT is released and a new text returned. A key
// that keeps expanding to a key ends in a fatal error after 100 steps.
char *expand_key_prefix(installation_state &installation, char *text);

// The standard prefix becomes a copy of the first LENGTH bytes of TEXT.
void set_standard_prefix(installation_state &installation, const char *text, size_t length);

}  // namespace orv
