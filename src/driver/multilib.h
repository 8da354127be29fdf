// Multilib selection. assemble_multilib_texts (a step of the driver object)
// builds the build's multilib texts on the run's multilib obstack and makes
// them the texts of the specs `multilib`, `multilib_matches`,
// `multilib_exclusions`, `multilib_reuse` and `multilib_defaults`; a specs
// file may change them. choose_multilib reads them once the specs are loaded
// and sets multilib_dir, multilib_os_dir and multiarch_dir
// (driver/run_state_installation.h). multilib_switch_used answers whether a
// multilib option is in force, from a cache built on its first call. The
// parsed default options and the cache are the run's specs member
// (driver/run_state_specs.h).
#pragma once

namespace orv {

struct run_state;
struct specs_state;

// Builds the build's multilib texts on RUN's multilib obstack and makes them
// the texts of their specs.
void assemble_multilib_texts(run_state &run);

// The default options parsed from the `multilib_defaults` text.
struct multilib_default_option {
    const char *text;
    int length;
};

// Whether TEXT (LENGTH bytes) is one of the multilib default options.
bool is_default_option(const specs_state &specs, const char *text, int length);

// Parses the defaults, applies the exclusions and chooses the multilib,
// multilib OS and multiarch directories. Malformed texts are fatal errors.
void choose_multilib(run_state &run);

// 1 when the option TEXT (LENGTH bytes, without '-') is in force for
// multilib purposes: given on the command line (through the matches
// replacements) or a default option of a group of which no alternative was
// given.
int multilib_switch_used(run_state &run, const char *text, int length);

// Frees the cache of multilib_switch_used.
void multilib_switch_cache_release(specs_state &specs);

}  // namespace orv
