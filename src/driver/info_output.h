// Answers to the questions the command line asks about the installation and
// the driver itself, once the specs are loaded and unknown switches reported:
// the -print- queries, the multilib listing, --help, --version and the -v
// configuration lines. Answers go to standard output, the configuration lines
// to standard error.
#pragma once

namespace orv {

struct run_state;

// Answers the first request that applies, in the order -print-search-dirs,
// -print-file-name=, -print-prog-name=, -print-multi-lib,
// -print-multi-directory, -print-multiarch, -print-sysroot,
// -print-multi-os-directory, -print-sysroot-headers-suffix, --help,
// --version, -v. Returns 0 when the run ends here (exit status 0) and 1 when
// it goes on: under -v, --help and --version print and go on, and -v itself
// ends the run only when there are no inputs. Malformed multilib texts and
// -print-sysroot-headers-suffix without a configured suffix are fatal errors.
int print_requested_info(run_state &run);

// The usage text of --help on standard output; the line suggesting
// '-v --help' only when VERBOSE is false.
void print_driver_usage(bool verbose);

// The version text of --version on standard output: the version line, the
// copyright line, the licence notice and an empty line.
void print_driver_version();

// Flushes standard output. A write to it that failed (a full device, a closed
// descriptor) is reported as an error with the failed write's errno, once in
// RUN (null when the run ends right after); false then. A listing is flushed
// as soon as it is printed, so that the errno is its write's.
bool flush_standard_output(run_state *run);

// -print-multi-lib: one line per multilib, "DIR;" followed by "@OPTION" for
// each of its options and each word of the `multilib_extra` spec, from the
// `multilib`, `multilib_exclusions` and `multilib_extra` specs and the
// default options.
void print_multilib_listing(const run_state &run);

}  // namespace orv
