// Helpers that several driver tests share: the capture of the standard
// streams, files made below a test's own directory, the run-state texts that
// the reset frees, and the -dumpspecs text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "driver/named_specs.h"
#include "stream_text.h"

namespace orv {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Makes NAME (with its directories) below ROOT, holding "x", with MODE.
inline std::string make_file_below(const std::string &root, const std::string &name, mode_t mode)
{
    std::string path = root + "/" + name;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    EXPECT_FALSE(error) << path;
    std::ofstream(path) << "x";
    chmod(path.c_str(), mode);
    return path;
}

// Makes SLOT, a run-state text that the reset frees, a heap copy of TEXT
// (null for none), freeing the text it held.
inline void set_owned_text(char *&slot, const char *text)
{
    std::free(slot);
    slot = text != nullptr ? strdup(text) : nullptr;
}

// What -dumpspecs prints for the spec list of SPECS as it stands.
inline std::string specs_dump(const named_specs_state &specs)
{
    return test::stream_text([&](std::FILE *stream) { print_specs_dump(specs, stream); });
}

}  // namespace orv
