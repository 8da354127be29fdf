// Completions of an option prefix.
#include "options/completion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/assertion.h"
#include "support/strbuild.h"

namespace orv {

// A null or empty prefix returns at once and adds nothing to RESULTS.
void get_completions(option_suggester *suggester, const char *prefix, vec<char *> *&results)
{
    if (prefix == nullptr || prefix[0] == '\0')
        return;
    if (prefix[0] == '-')
        prefix++;
    // The candidate list is built only on first use, seeded with the stripped prefix; later calls
    // reuse it whatever their prefix.
    if (suggester->candidates == nullptr)
        build_option_suggestions(suggester, prefix);
    ORV_ASSERT_IN(suggester->candidates != nullptr, "get_completions");
    size_t length = std::strlen(prefix);
    for (const char *candidate : *suggester->candidates) {
        // For example, prefix "-fsan" becomes "fsan" (length 4), and candidate "fsanitize=" then
        // yields "-fsanitize=".
        if (std::strlen(candidate) >= length && std::strncmp(candidate, prefix, length) == 0)
            vec_push(results, join_strings("-", candidate, nullptr));
    }
}

void print_completions(option_suggester *suggester, const char *prefix)
{
    // RESULTS starts null and is grown by get_completions; each string is freed after printing,
    // and then the vector itself.
    vec<char *> *results = nullptr;
    get_completions(suggester, prefix, results);
    for (uint32_t i = 0; i < vec_length(results); i++) {
        std::printf("%s\n", (*results)[i]);
        std::free((*results)[i]);
    }
    vec_free(results);
}

}  // namespace orv
