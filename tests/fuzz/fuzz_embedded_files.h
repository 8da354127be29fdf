// Files that a fuzz target reads, built into its program (embed_files.cmake
// writes the table from the build's files), so that the program alone is
// all a fuzzing cluster needs to ship and run it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace orv::test {

struct fuzz_embedded_file {
    const char *name;
    const unsigned char *bytes;
    size_t size;
};

extern const fuzz_embedded_file fuzz_embedded_files[];
extern const size_t fuzz_embedded_file_count;

// The file NAME as built in. Without it the target cannot do its work: it
// ends its run at once, saying what is missing and why (the build lacked
// what WHY names).
inline std::string_view fuzz_embedded_file_named(const char *name, const char *why)
{
    for (size_t i = 0; i < fuzz_embedded_file_count; i++)
        if (std::strcmp(fuzz_embedded_files[i].name, name) == 0)
            return {reinterpret_cast<const char *>(fuzz_embedded_files[i].bytes),
                    fuzz_embedded_files[i].size};
    std::fprintf(stderr, "%s is not built into this fuzz target: the build lacked %s\n", name, why);
    std::exit(1);
}

}  // namespace orv::test
