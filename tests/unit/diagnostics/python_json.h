// What python3's strict JSON parser makes of a document, for tests of JSON
// output.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell_word.h"
#include "temp_dir.h"

namespace orv::test {

// What the python3 SCRIPT prints when it reads DOCUMENT on its standard
// input, without the final newline; "rejected" when it fails.
inline std::string python_output(const char *script, const std::string &document)
{
    std::string path = orv::test::temp_template("json_test_");
    int fd = mkstemp(path.data());
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, document.data(), document.size()), ssize_t(document.size()));
    close(fd);
    std::string command =
        std::string("python3 -c '") + script + "' < " + shell_word(path) + " 2>/dev/null";
    std::FILE *pipe = popen(command.c_str(), "r");
    std::string output;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, n);
    int status = pclose(pipe);
    unlink(path.c_str());
    if (status != 0)
        return "rejected";
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// What python3's strict parser reads from DOCUMENT, written back as JSON with
// every object turned into {"object": [[key, value], ...]} so that member
// order shows; "rejected" when it does not parse (raw control characters,
// NaN or Infinity, any syntax error).
inline std::string python_reading(const std::string &document)
{
    return python_output(
        "import json, sys; "
        "print(json.dumps(json.loads(sys.stdin.buffer.read(), "
        "object_pairs_hook=lambda pairs: {\"object\": [[k, v] for k, v in pairs]}, "
        "parse_constant=lambda c: sys.exit(\"constant \" + c))))",
        document);
}

// DOCUMENT as python3 reads it from its bytes (strictly: invalid UTF-8 is
// rejected), members in the order it met them, and writes it back with its
// default separators.
inline std::string python_rewriting(const std::string &document)
{
    return python_output("import collections, json, sys; "
                         "print(json.dumps(json.loads(sys.stdin.buffer.read(), "
                         "object_pairs_hook=collections.OrderedDict)))",
                         document);
}

}  // namespace orv::test
