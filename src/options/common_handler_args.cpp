// Argument parsers of the common handler: alignment specifications and
// comma lists.
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "options/common_handler.h"
#include "support/xalloc.h"

namespace orv {

constexpr int MAX_ALIGNMENT = 65536;

bool parse_alignment_spec(const char *text, const char *name, vec<int> *&values, bool report,
                          location_t location)
{
    // A report may end the run (an error limit, -Wfatal-errors): it comes
    // once the copy and, on failure, the values are freed.
    char *copy = strdup_or_exit(text);
    bool malformed = false;
    for (char *field = copy;;) {
        char *colon = std::strchr(field, ':');
        if (colon != nullptr)
            *colon = '\0';
        char *end;
        long number = std::strtol(field, &end, 10);
        if (*end != '\0' || number < 0) {
            malformed = true;
            break;
        }
        // Anything above the limit is reported below; keep it within an int.
        vec_push(values, int(number > MAX_ALIGNMENT ? MAX_ALIGNMENT + 1 : number));
        if (colon == nullptr)
            break;
        field = colon + 1;
    }
    std::free(copy);

    uint32_t count = vec_length(values);
    bool too_large = false;
    for (uint32_t i = 0; !malformed && i < count; i++)
        too_large = too_large || (*values)[i] > MAX_ALIGNMENT;
    bool miscounted = !malformed && (count < 1 || count > 4);
    if (!malformed && !miscounted && !too_large)
        return true;
    vec_free(values);
    if (!report)
        return false;
    if (malformed)
        error_at(location, "invalid arguments for %<-falign-%s%> option: %qs", name, text);
    else if (miscounted)
        error_at(location, "invalid number of arguments for %<-falign-%s%> option: %qs", name,
                 text);
    else
        error_at(location, "%<-falign-%s%> is not between 0 and %d", name, MAX_ALIGNMENT);
    return false;
}

void split_comma_list(vec<char *> **holder, const char *text)
{
    // The items point into the copy, which lives as long as the list.
    char *copy = concat_on_option_obstack(text, nullptr);
    char *item = copy;
    char *out = copy;
    for (const char *p = copy;; p++) {
        if (*p == '\\' && p[1] == ',') {
            *out++ = ',';
            p++;
        } else if (*p == ',' || *p == '\0') {
            bool last = *p == '\0';
            *out++ = '\0';
            if (!last || *item != '\0')
                vec_push(*holder, item);
            if (last)
                break;
            item = out;
        } else
            *out++ = *p;
    }
}

}  // namespace orv
