// The build configuration lines that -v prints on standard error and that a
// crash report keeps: target, configure command, thread model, compression
// algorithms and the version line.
#pragma once

#include <cstdio>

namespace orv {

void print_build_configuration(std::FILE *stream);

}  // namespace orv
