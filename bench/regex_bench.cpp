// Times regexec with "(a|b)*c" on subjects of 1 KB to 1 MB made of short runs
// of 'a' and 'b' separated by blanks, ending in "abc", and prints the time per
// KB at each size: it stays flat when the search is linear.
#include "support/regex.h"

#include <chrono>
#include <cstdio>
#include <string>

int main()
{
    orv::regex_t re;
    if (orv::regcomp(&re, "(a|b)*c", orv::REG_EXTENDED) != 0)
        return 1;
    for (size_t kb = 1; kb <= 1024; kb *= 4) {
        std::string subject;
        while (subject.size() < kb * 1024)
            subject += "abba ab ";
        subject += "abc";
        orv::regmatch_t m[2];
        auto start = std::chrono::steady_clock::now();
        int rc = orv::regexec(&re, subject.c_str(), 2, m, 0);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%5zu KB: %s, %.3f us per KB\n", kb, rc == 0 ? "match" : "no match",
                    seconds * 1e6 / static_cast<double>(kb));
    }
    orv::regfree(&re);
    return 0;
}
