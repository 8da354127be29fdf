// Where the tests and fuzz targets write their files: the directory that
// TMPDIR named when the program first asked (so a test that points TMPDIR
// elsewhere for the code under test does not move the others' files), or
// /tmp when TMPDIR is unset or empty.
#pragma once

#include <cstdlib>
#include <string>

namespace orv::test {

inline const std::string &temp_dir()
{
    static const std::string dir = [] {
        const char *value = std::getenv("TMPDIR");
        return std::string(value != nullptr && *value != '\0' ? value : "/tmp");
    }();
    return dir;
}

// A template for mkstemp and mkdtemp: temp_dir() + "/" + STEM + "XXXXXX".
inline std::string temp_template(const char *stem)
{
    return temp_dir() + "/" + stem + "XXXXXX";
}

}  // namespace orv::test
