// The parser of "-femit-struct-debug-detailed=": a comma-separated list of
// [usage][kind]files items.
#include <cstring>

#include "diagnostics/report.h"
#include "options/finish_checks_helpers.h"

namespace orv {

namespace {
// These are the indexes of the three usage slots. USAGE_ALL is not a slot; it means all three.
enum { USAGE_DEFINITION = 0, USAGE_DIRECT = 1, USAGE_INDIRECT = 2, USAGE_ALL = 3 };
// A larger value allows more. The final dir/ind check compares the values numerically on that
// basis.
enum { FILES_NONE = 0, FILES_BASE = 1, FILES_SYS = 2, FILES_ANY = 3 };
}  // namespace

// Skips PREFIX at *TEXT when it is there.
static bool take_prefix(const char **text, const char *prefix)
{
    // On no match *TEXT is left where it was, so the next alternative is tried at the same spot.
    size_t length = std::strlen(prefix);
    if (std::strncmp(*text, prefix, length) != 0)
        return false;
    *text += length;
    return true;
}

// Each item is an optional usage prefix, then an optional ord:/gen:, then a files word. For
// example "dir:ord:sys,ind:none" stores 2 in the ordinary slot 1, then 0 in slot 2 of both arrays.
void parse_struct_debug_detail(option_values *options, location_t location, const char *text)
{
    // The arrays live in the options state, so slots that no item names keep their earlier values,
    // and the final check sees those values too.
    int32_t *ordinary = options->state.struct_debug_ordinary;
    int32_t *generic = options->state.struct_debug_generic;
    const char *spec = text;
    while (true) {
        int usage = USAGE_ALL;
        if (take_prefix(&spec, "dfn:"))
            usage = USAGE_DEFINITION;
        else if (take_prefix(&spec, "dir:"))
            usage = USAGE_DIRECT;
        else if (take_prefix(&spec, "ind:"))
            usage = USAGE_INDIRECT;

        bool for_ordinary = true, for_generic = true;
        if (take_prefix(&spec, "ord:"))
            for_generic = false;
        else if (take_prefix(&spec, "gen:"))
            for_ordinary = false;

        // This default is also what gets stored when the files word is unrecognized. The error is
        // reported and parsing continues at the same spot.
        int32_t files = FILES_ANY;
        if (take_prefix(&spec, "none"))
            files = FILES_NONE;
        else if (take_prefix(&spec, "any"))
            files = FILES_ANY;
        else if (take_prefix(&spec, "sys"))
            files = FILES_SYS;
        else if (take_prefix(&spec, "base"))
            files = FILES_BASE;
        else
            error_at(location, "argument %qs to %<-femit-struct-debug-detailed%> not recognized",
                     spec);

        // Only slots 0 to 2 exist, and USAGE_ALL matches each of them.
        for (int u = 0; u < 3; u++) {
            if (usage != USAGE_ALL && usage != u)
                continue;
            if (for_ordinary)
                ordinary[u] = files;
            if (for_generic)
                generic[u] = files;
        }

        // Parsing stops at the first character after an item that is not a comma. Anything left is
        // reported as unknown.
        if (*spec != ',')
            break;
        spec++;
    }
    if (*spec != '\0')
        error_at(location, "argument %qs to %<-femit-struct-debug-detailed%> unknown", spec);
    if (ordinary[USAGE_DIRECT] < ordinary[USAGE_INDIRECT] ||
        generic[USAGE_DIRECT] < generic[USAGE_INDIRECT])
        error_at(location,
                 "%<-femit-struct-debug-detailed=dir:...%> must allow at least as much as "
                 "%<-femit-struct-debug-detailed=ind:...%>");
}

}  // namespace orv
