// A test's own scratch folder: a fresh folder under temp_dir() made when the
// object is, removed with everything in it when the object goes. The removal
// goes through std::filesystem, never a shell, so no name can split into
// another folder's, and it does not follow symbolic links out of the folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "temp_dir.h"

namespace orv::test {

class scratch_dir {
public:
    // A folder named STEM and six unique characters; a folder that cannot be
    // made ends the program, as no test could go on without it.
    explicit scratch_dir(const char *stem) : path_(temp_template(stem))
    {
        if (mkdtemp(path_.data()) == nullptr) {
            std::perror(path_.c_str());
            std::abort();
        }
    }

    ~scratch_dir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;

    const std::string &path() const { return path_; }

    // NAME below the folder.
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace orv::test
