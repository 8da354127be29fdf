// Demangles every line of standard input (one mangled name a line) and prints
// the names per second and the peak resident memory. Used by
// demangle_bench.sh, which feeds it the symbols of a large system library.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/demangle.h"

int main()
{
    std::vector<std::string> names;
    char line[65536];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\n")] = '\0';
        if (line[0] != '\0')
            names.emplace_back(line);
    }
    size_t demangled = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string &name : names) {
        char *text = orv::demangle_symbol(name.c_str(), orv::DM_PARAMETERS | orv::DM_QUALIFIERS);
        demangled += text != nullptr;
        std::free(text);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%zu names, %zu demangled, %.0f names per second, peak memory %.1f MiB\n",
                names.size(), demangled, static_cast<double>(names.size()) / seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
