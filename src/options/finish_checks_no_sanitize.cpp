// The sanitizer list of the no-sanitize attribute.
#include <cstring>

#include "diagnostics/report.h"
#include "options/common_handler_sanitize.h"
#include "options/finish_checks_helpers.h"
#include "options/option_codes.h"

namespace orv {

// "float-divide-by-zero", "float-cast-overflow" and "bounds-strict", which
// "undefined" does not name but the attribute's "undefined" covers.
constexpr uint32_t SANITIZE_UNDEFINED_NONDEFAULT = 0x818000;
constexpr uint32_t SANITIZE_UNDEFINED = 0x37e7fe0;

// Commas are overwritten with NULs, so the caller's TEXT is changed. Empty items are skipped,
// matching is exact and case sensitive, and an unknown name is warned about and adds no bits.
uint32_t parse_no_sanitize_values(char *text)
{
    uint32_t flags = 0;
    char *p = text;
    while (*p != '\0') {
        char *comma = std::strchr(p, ',');
        if (comma != nullptr)
            *comma = '\0';
        if (*p != '\0') {
            const sanitizer_entry *row = sanitizer_table;
            for (; row->name != nullptr; row++) {
                if (std::strcmp(row->name, p) != 0)
                    continue;
                flags |= row->mask;
                // Only the entry whose mask is exactly SANITIZE_UNDEFINED also sets the extra bits
                // that the table's own mask leaves out.
                if (row->mask == SANITIZE_UNDEFINED)
                    flags |= SANITIZE_UNDEFINED_NONDEFAULT;
                break;
            }
            // Reaching the table's null terminator means no name matched this item.
            if (row->name == nullptr)
                warning_at_input(OPT_Wattributes, "%qs attribute directive ignored", p);
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return flags;
}

}  // namespace orv
