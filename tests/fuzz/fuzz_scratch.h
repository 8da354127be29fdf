// A directory of a fuzz target's own, for the files its inputs become: made
// when the target starts (the process aborts when it cannot be) in the
// process's scratch directory (fuzz_process_scratch.cpp, which TMPDIR names
// and which goes however the process ends), and removed, with the files
// named in it, when the process ends normally. An input may run with it as
// the working directory; libFuzzer's own files are named from the directory
// the target started in, current between inputs, and a target that runs
// its inputs there names its findings from it too (fuzz_anchor_artifacts).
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

// libFuzzer names the file of a finding from the working directory of the
// moment, which during an input that runs in a fuzz_scratch directory is
// that directory, removed with the process's scratch directory. Rewrites
// libFuzzer's arguments as LLVMFuzzerInitialize gets them (*ARGC, *ARGV),
// before libFuzzer reads them, so that the default prefix of those files
// and a relative -artifact_prefix= or -exact_artifact_path= name them from
// the directory the target started in.
inline void fuzz_anchor_artifacts(int *argc, char ***argv)
{
    char *current = getcwd(nullptr, 0);
    if (current == nullptr)
        std::abort();
    std::string start = std::string(current) + "/";
    std::free(current);
    // Kept for the whole run: libFuzzer reads them to its end.
    static std::vector<std::string> *words = new std::vector<std::string>;
    static std::vector<char *> *pointers = new std::vector<char *>;
    words->push_back((*argv)[0]);
    // Before the others: a later prefix overrides it, and none is read after
    // -ignore_remaining_args=1.
    words->push_back("-artifact_prefix=" + start);
    for (int i = 1; i < *argc; i++) {
        std::string word = (*argv)[i];
        // An empty prefix is the working directory; an empty path, none.
        for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            if (!word.starts_with(flag) || (word.size() > flag.size() && word[flag.size()] == '/'))
                continue;
            if (word.size() > flag.size() || flag == "-artifact_prefix=")
                word.insert(flag.size(), start);
        }
        words->push_back(word);
    }
    for (std::string &word : *words)
        pointers->push_back(word.data());
    pointers->push_back(nullptr);
    *argc = static_cast<int>(words->size());
    *argv = pointers->data();
}

// The start of a target that runs the driver over "hello.cpp" in SCRATCH:
// its findings named from where it started (fuzz_anchor_artifacts, with
// *ARGC and *ARGV), the input written, and the installation an empty
// directory (the built-in specs serve).
inline void fuzz_start_driver_target(const fuzz_scratch &scratch, int *argc, char ***argv)
{
    fuzz_anchor_artifacts(argc, argv);
    scratch.write("hello.cpp", "int x;\n");
    setenv("MOXDIR", scratch.directory().c_str(), 1);
}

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
