// The build's own settings (target, version, package text, configure
// command, copyright and licence lines) and the configuration lines that -v
// prints on standard error and that a crash report keeps: target, configure
// command, thread model, compression algorithms and the version line.
#pragma once

#include <cstdio>

namespace orv {

// "moxit", "10.3.0" and "(ORV) ".
extern const char build_target_machine[];
extern const char build_version[];
extern const char build_package_text[];

// The lines that --version prints after the version line: the copyright
// line, then the licence and warranty notice (two lines).
extern const char build_copyright_line[];
extern const char build_licence_notice[];

// Writes the configuration lines (each translated) to STREAM. The version
// line says "orv driver version ... executing orv version ..." when
// VERSION_SPEC (the text of the `version` spec, null for none) differs from
// the driver's own version.
void print_build_configuration(std::FILE *stream, const char *version_spec);

}  // namespace orv
