// Spec set-up: compiler_driver::load_specs (a step of the driver object)
// processes the command line, copies the compilers table, reads the
// installation's "specs" file or installs the built-in specs, applies the
// option default specs and the self specs, completes the search paths that
// depend on the specs, reads the -specs= files, prepares the two switch
// tables of -fcompare-debug, marks every switch that a spec names as checked
// and chooses the multilib.
#pragma once

namespace orv {

// The suffix of the sysroot's header directory that the
// `sysroot_hdrs_suffix_spec` spec gives (null when none).
extern const char *sysroot_hdrs_suffix;

}  // namespace orv
