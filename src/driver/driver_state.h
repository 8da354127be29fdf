// The driver's process-wide run state (one run per process), shared by the
// parts of the driver. Each part adds the entries it owns here; the entries
// below are those that the specs machinery and the search paths read.
#pragma once

#include "support/obstack.h"

namespace orv {

// --sysroot= (null when not given) and the suffix that the
// `sysroot_suffix_spec` spec gives (null when none).
extern const char *sysroot;
extern const char *sysroot_suffix;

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

// The values of -v and -E. They mirror the option machinery's values of
// those options, which set them while the command line is processed.
extern int verbose_flag;
extern int preprocess_only_flag;

}  // namespace orv
