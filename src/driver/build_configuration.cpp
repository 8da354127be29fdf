// The build configuration lines.
#include "driver/build_configuration.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/named_specs.h"

namespace orv {

// Settings of the build.
static const char target_machine[] = "moxit";
static const char configure_command[] =
    "../configure --host=moxit --target=moxit --prefix=/dev/env/MOXDIR "
    "--enable-languages=c,c++ --enable-threads=single";
static const char driver_version[] = "10.3.0";
static const char package_text[] = "(ORV) ";

void print_build_configuration(std::FILE *stream)
{
    notice_to_stream(stream, "Target: %s\n", target_machine);
    notice_to_stream(stream, "Configured with: %s\n", configure_command);
    notice_to_stream(stream, "Thread model: %s\n", "single");
    notice_to_stream(stream, "Supported LTO compression algorithms: zlib");
    notice_to_stream(stream, "\n");

    // The version spec (which a specs file may change) against the driver's
    // own version up to its first blank.
    const char *compiler_version = spec_text_version != nullptr ? spec_text_version : "";
    size_t length = std::strcspn(driver_version, " ");
    if (std::strncmp(compiler_version, driver_version, length) == 0 &&
        compiler_version[length] == '\0')
        notice_to_stream(stream, "orv version %s %s\n", driver_version, package_text);
    else
        notice_to_stream(stream, "orv driver version %s %sexecuting orv version %s\n",
                         driver_version, package_text, compiler_version);
}

}  // namespace orv
