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
    char *copy = strdup_or_exit(text);
    bool ok = true;
    char *field = copy;
    while (ok) {
        char *colon = std::strchr(field, ':');
        if (colon != nullptr)
            *colon = '\0';
        char *end;
        long number = std::strtol(field, &end, 10);
        if (*end != '\0' || number < 0) {
            if (report)
                error_at(location, "invalid arguments for %<-falign-%s%> option: %qs", name, text);
            ok = false;
            break;
        }
        // Anything above the limit is reported below; keep it within an int.
        vec_push(values, int(number > MAX_ALIGNMENT ? MAX_ALIGNMENT + 1 : number));
        if (colon == nullptr)
            break;
        field = colon + 1;
    }
    std::free(copy);
    if (!ok)
        return false;

    uint32_t count = vec_length(values);
    if (count < 1 || count > 4) {
        if (report)
            error_at(location, "invalid number of arguments for %<-falign-%s%> option: %qs", name,
                     text);
        return false;
    }
    for (int value : *values) {
        if (value > MAX_ALIGNMENT) {
            if (report)
                error_at(location, "%<-falign-%s%> is not between 0 and %d", name, MAX_ALIGNMENT);
            return false;
        }
    }
    return true;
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
