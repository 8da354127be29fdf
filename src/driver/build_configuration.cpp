// The build's settings and the configuration lines.
#include "driver/build_configuration.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"

namespace orv {

const char build_target_machine[] = "moxit";
const char build_version[] = "10.3.0";
const char build_package_text[] = "(ORV) ";
const char build_copyright_line[] = "Copyright (C) 2026 The ORV Project.\n";
const char build_licence_notice[] =
    "This is free software; see the source for copying conditions.  There is NO\n"
    "warranty; not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.\n";

// How the installation was configured, as "Configured with:" reports it.
static const char build_configure_command[] =
    "../configure --host=moxit --target=moxit --prefix=/dev/env/MOXDIR "
    "--enable-languages=c,c++ --enable-threads=single";

void print_build_configuration(std::FILE *stream, const char *version_spec)
{
    // Composed whole, so that the lines go out in one write.
    char *text = nullptr;
    notice_append(&text, "Target: %s\n", build_target_machine);
    notice_append(&text, "Configured with: %s\n", build_configure_command);
    notice_append(&text, "Thread model: %s\n", "single");
    notice_append(&text, "Supported LTO compression algorithms: zlib");
    notice_append(&text, "\n");

    // The version spec (which a specs file may change) against the driver's
    // own version up to its first blank.
    const char *compiler_version_text = version_spec != nullptr ? version_spec : "";
    size_t length = std::strcspn(build_version, " ");
    if (std::strncmp(compiler_version_text, build_version, length) == 0 &&
        compiler_version_text[length] == '\0')
        notice_append(&text, "orv version %s %s\n", build_version, build_package_text);
    else
        notice_append(&text, "orv driver version %s %sexecuting orv version %s\n", build_version,
                      build_package_text, compiler_version_text);
    std::fputs(text, stream);
    std::free(text);
}

}  // namespace orv
