// Host CPU detection for -march=native and -mtune=native: the handler of the
// spec function local_cpu_detect. It asks the processor (through
// host_cpu_provider_in_use) for its vendor, family, model, features and
// caches and answers with the options that describe it.
#pragma once

namespace orv {

// ARGUMENTS[0] is "arch" or "tune"; further arguments are ignored. Returns a
// new heap text (the caller owns it):
//   "arch": "-march=NAME" then " -mFEATURE" or " -mno-FEATURE" for each of
//           the 77 switches;
//   "tune": the cache parameters (possibly none) then "-mtune=NAME".
// A processor without cpuid gives "-march=i386" or "-mtune=i386". Null when
// there is no argument or the first is neither "arch" nor "tune".
char *detect_host_cpu(int argument_count, const char **arguments);

}  // namespace orv
