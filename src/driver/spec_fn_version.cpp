// Implements driver/spec_functions.h.
// The spec function version-compare: compares the version that a switch
// gives (such as -mfoo=10.3.0 for the prefix "mfoo=") with one or two
// version texts and answers with its last argument when the comparison
// holds. Version texts are dotted decimal numbers without leading zeros.
#include <cstring>

#include "diagnostics/report.h"
#include "driver/run_state.h"
#include "driver/spec_functions.h"
#include "driver/spec_interp.h"
#include "support/assertion.h"
#include "support/regex.h"
#include "support/version_order.h"

namespace orv {

// Whether TEXT matches the compiled version pattern; a text the engine could
// not check (it gave up) is not a version.
static bool is_version_text(const regex_t *pattern, const char *text)
{
    return regexec(pattern, text, 0, nullptr, 0) == REG_SUCCESS;
}

int compare_version_strings(const char *a, const char *b)
{
    regex_t pattern;
    int status =
        regcomp(&pattern, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", REG_EXTENDED | REG_NOSUB);
    ORV_ASSERT(status == REG_SUCCESS);
    const char *invalid = !is_version_text(&pattern, a)   ? a
                          : !is_version_text(&pattern, b) ? b
                                                          : nullptr;
    regfree(&pattern);
    if (invalid != nullptr)
        fatal_error(UNKNOWN_LOCATION, "invalid version number %qs", invalid);
    return version_order_compare(a, b);
}

// The version that the last live switch starting with PREFIX gives (the
// rest of its text), or null when there is none.
static const char *switch_version(run_state &run, const char *prefix)
{
    size_t length = std::strlen(prefix);
    const char *version = nullptr;
    for (int i = 0; i < run.parsed.switches.count; i++)
        if (std::strncmp(run.parsed.switches.entries[i].text, prefix, length) == 0 &&
            switch_is_live(run.parsed, i, static_cast<int>(length)))
            version = run.parsed.switches.entries[i].text + length;
    return version;
}

const char *version_compare_spec_function(run_state &run, int argc, const char **argv)
{
    if (argc < 3)
        fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:version-compare");
    const char *op = argv[0];
    // An empty operator is none of the known ones; testing it here keeps
    // the second character read below within the text.
    if (op[0] == '\0')
        fatal_error(UNKNOWN_LOCATION, "unknown operator %qs in %%:version-compare", op);

    // "><" and "<>" take two versions, every other operator one.
    int versions = (op[1] == '<' || op[1] == '>') && op[0] != '!' ? 2 : 1;
    if (argc != versions + 3)
        fatal_error(UNKNOWN_LOCATION, "too many arguments to %%:version-compare");

    const char *version = switch_version(run, argv[versions + 1]);
    int c1 = -1;
    int c2 = -1;
    if (version != nullptr) {
        c1 = compare_version_strings(version, argv[1]);
        if (versions == 2)
            c2 = compare_version_strings(version, argv[2]);
    }

    bool result;
    if (op[0] == '>' && op[1] == '=')
        result = c1 >= 0;
    else if (op[0] == '<' && op[1] == '\0')
        result = c1 < 0;
    else if (op[0] == '!' && op[1] == '<')
        result = c1 >= 0 || version == nullptr;
    else if (op[0] == '!' && op[1] == '>')
        result = c1 < 0 || version == nullptr;
    else if (op[0] == '>' && op[1] == '<')
        result = c1 >= 0 && c2 < 0;
    else if (op[0] == '<' && op[1] == '>')
        result = c1 < 0 || c2 >= 0;
    else
        fatal_error(UNKNOWN_LOCATION, "unknown operator %qs in %%:version-compare", op);
    return result ? argv[argc - 1] : nullptr;
}

}  // namespace orv
