/*
 * Writes a word vector into a temporary response file, and shortens a command whose words go over
 * the host's argument limit by putting every word after the first KEPT into such a file behind one
 * "@FILE" argument. Any failure while opening, writing or closing the file ends the run with a
 * fatal error. A vector made by fit_arguments_to_host must be passed back, together with the same
 * ARGV, to release_fitted_arguments once the command has run.
 */
#include "driver/response_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/temp_files.h"
#include "platform/files.h"
#include "platform/limits.h"
#include "support/argv.h"
#include "support/held_blocks.h"
#include "support/xalloc.h"

namespace orv {

char *write_response_file(char *const *words, bool delete_file)
{
    char *name = make_temp_file("", delete_file, delete_file);
    std::FILE *stream = moxit_fopen(name, "w");
    if (stream == nullptr)
        fatal_error(UNKNOWN_LOCATION, "could not open temporary response file %s", name);
    if (argv_write(words, stream) != 0) {
        // Closed before the run ends, which a caller may survive.
        std::fclose(stream);
        fatal_error(UNKNOWN_LOCATION, "could not write to temporary response file %s", name);
    }
    if (std::fclose(stream) != 0)
        fatal_error(UNKNOWN_LOCATION, "could not close temporary response file %s", name);
    return name;
}

const char *const *fit_arguments_to_host(held_blocks &held, const char *const *argv,
                                         std::size_t kept, bool delete_file)
{
    if (moxit_arguments_fit(argv))
        return argv;
    char *name = write_response_file(const_cast<char *const *>(argv + kept), delete_file);
    // The vector and the "@FILE" text after it, in one block.
    std::size_t slots = (kept + 2) * sizeof(char *);
    std::size_t name_size = std::strlen(name) + 1;
    // Example on a 64-bit host with KEPT 1 and the name "/tmp/cc1": 24 bytes of slots (the kept
    // word, the "@FILE" pointer, the null), 9 bytes for the name with its terminator and 1 for
    // '@', which makes 34 bytes.
    auto *block = static_cast<char *>(hold_block(held, malloc_or_exit(slots + name_size + 1)));
    auto *fitted = reinterpret_cast<const char **>(block);
    char *argument = block + slots;
    argument[0] = '@';
    std::memcpy(argument + 1, name, name_size);
    // The name now lives inside the block, so the text returned by write_response_file is no
    // longer needed.
    std::free(name);
    std::memcpy(fitted, argv, kept * sizeof(char *));
    fitted[kept] = argument;
    fitted[kept + 1] = nullptr;
    return fitted;
}

void release_fitted_arguments(held_blocks &held, const char *const *argv, const char *const *fitted)
{
    // When the arguments fit, ARGV itself came back and nothing was held, so there is nothing to
    // drop.
    if (fitted != argv)
        drop_held_block(held, const_cast<const char **>(fitted));
}

}  // namespace orv
