// Times regexec of this engine and of the host C library on the same
// patterns and subjects of 1 KB, 64 KB and 1 MB (each ending with the only
// match, or matched whole by the anchored pattern), asking both for the match and its groups, and
// prints the best time of several runs and the ratio ours / host (below 1.0: ours is faster).
#include "support/regex.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Taken before the host's <regex.h>, whose names are macros.
constexpr int ORV_EXTENDED = orv::REG_EXTENDED;

}  // namespace

#include <regex.h>

namespace {

struct bench_case {
    const char *pattern;
    std::string (*filler)(size_t size);
    const char *match;
};

uint32_t next_random(uint32_t &seed)
{
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
}

std::string runs_of_ab(size_t size)
{
    std::string s;
    while (s.size() < size)
        s += "abba ab ";
    return s;
}

// Only a and b: an anchored pattern matches the whole subject.
std::string only_ab(size_t size)
{
    std::string s;
    while (s.size() < size)
        s += "abbaab";
    return s;
}

// Lower-case words separated by blanks and punctuation.
std::string words(size_t size)
{
    static const char *const separators[] = {" ", " ", ", ", ". ", "\n"};
    uint32_t seed = 1;
    std::string s;
    while (s.size() < size) {
        size_t length = 2 + next_random(seed) % 8;
        for (size_t i = 0; i < length; i++)
            s += static_cast<char>('a' + next_random(seed) % 26);
        s += separators[next_random(seed) % 5];
    }
    return s;
}

const bench_case cases[] = {
    {"(a|b)*c", runs_of_ab, "abc"},
    {"^(a|b)*c$", only_ab, "abc"},
    {"[a-z]+@[a-z]+\\.com", words, "user@example.com"},
    {"(error|warning|fatal|note|remark): ([a-z]+)", words, "fatal: disk"},
};

template <typename Run>
double best_seconds(int rounds, Run run)
{
    double best = 1e9;
    for (int i = 0; i < rounds; i++) {
        auto start = std::chrono::steady_clock::now();
        run();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (seconds < best)
            best = seconds;
    }
    return best;
}

}  // namespace

int main()
{
    std::printf("%-46s %8s %12s %12s %7s\n", "pattern", "subject", "ours us", "host us", "ratio");
    for (const bench_case &c : cases) {
        orv::regex_t ours;
        ::regex_t host;
        if (orv::regcomp(&ours, c.pattern, ORV_EXTENDED) != 0 ||
            ::regcomp(&host, c.pattern, REG_EXTENDED) != 0)
            return 1;
        for (size_t kb : {size_t(1), size_t(64), size_t(1024)}) {
            std::string subject = c.filler(kb * 1024) + c.match;
            std::vector<orv::regmatch_t> our_match(ours.re_nsub + 1);
            std::vector<::regmatch_t> host_match(host.re_nsub + 1);
            int our_rc = 0;
            int host_rc = 0;
            int rounds = kb == 1 ? 200 : kb == 64 ? 20 : 5;
            double our_time = best_seconds(rounds, [&] {
                our_rc =
                    orv::regexec(&ours, subject.c_str(), our_match.size(), our_match.data(), 0);
            });
            double host_time = best_seconds(rounds, [&] {
                host_rc =
                    ::regexec(&host, subject.c_str(), host_match.size(), host_match.data(), 0);
            });
            if (our_rc != 0 || host_rc != 0 || our_match[0].rm_so != host_match[0].rm_so ||
                our_match[0].rm_eo != host_match[0].rm_eo) {
                std::printf("%s: the engines disagree on %zu KB\n", c.pattern, kb);
                return 1;
            }
            std::printf("%-46s %5zu KB %12.1f %12.1f %7.2f\n", c.pattern, kb, our_time * 1e6,
                        host_time * 1e6, our_time / host_time);
        }
        orv::regfree(&ours);
        ::regfree(&host);
    }
    return 0;
}
