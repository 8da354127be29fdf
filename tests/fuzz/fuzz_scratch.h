// A directory of a fuzz target's own under the test directory, for the files
// its inputs become: made when the target starts (the process aborts when it
// cannot be) and removed, with the files named in it, when the process ends.
// An input may run with it as the working directory; libFuzzer's own files
// are named from the directory the target started in, current between
// inputs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "temp_dir.h"

namespace orv::test {

class fuzz_scratch {
public:
    // The directory "STEM" plus a random suffix; NAMES are the files that
    // may be made in it.
    fuzz_scratch(const char *stem, std::initializer_list<const char *> names)
        : names_(names.begin(), names.end())
    {
        std::string pattern = temp_template(stem);
        char *current = getcwd(nullptr, 0);
        if (mkdtemp(pattern.data()) == nullptr || current == nullptr)
            std::abort();
        directory_ = pattern;
        start_ = current;
        std::free(current);
    }
    ~fuzz_scratch()
    {
        for (const char *name : names_)
            unlink(path(name).c_str());
        rmdir(directory_.c_str());
    }
    fuzz_scratch(const fuzz_scratch &) = delete;
    fuzz_scratch &operator=(const fuzz_scratch &) = delete;

    const std::string &directory() const { return directory_; }

    // Makes the directory the working one; leave() goes back.
    void enter() const
    {
        if (chdir(directory_.c_str()) != 0)
            std::abort();
    }
    void leave() const
    {
        if (chdir(start_.c_str()) != 0)
            std::abort();
    }
    std::string path(const char *name) const { return directory_ + "/" + name; }

    // Writes PREFIX and then TEXT as the file NAME; returns its path.
    std::string write(const char *name, std::string_view prefix, std::string_view text = {}) const
    {
        std::string where = path(name);
        std::FILE *file = std::fopen(where.c_str(), "wb");
        if (file == nullptr)
            std::abort();
        std::fwrite(prefix.data(), 1, prefix.size(), file);
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return where;
    }

private:
    std::vector<const char *> names_;
    std::string directory_;
    std::string start_;
};

// The parts of TEXT between NUL bytes, at most MOST of them (the rest of the
// text after the last is dropped); an empty text has none.
inline std::vector<std::string_view> fuzz_split_at_nul(std::string_view text, size_t most)
{
    std::vector<std::string_view> parts;
    while (!text.empty() && parts.size() < most) {
        size_t end = text.find('\0');
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return parts;
}

}  // namespace orv::test
