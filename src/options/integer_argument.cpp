// Integer arguments of options, with the byte-size units of the size options.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "options/option_decode.h"
#include "support/chartab.h"

namespace orv {

struct size_unit {
    const char *text;
    bool any_case;
    uint64_t factor;
};

// Tried in this order; the decimal units with a small or capital first letter
// are case-sensitive ("kB", "KB", "MB"), the others are matched in any case.
static const size_unit size_units[] = {
    {"kB", false, 1000ULL},    {"KiB", true, 1ULL << 10},
    {"KB", false, 1ULL << 10}, {"MB", false, 1000000ULL},
    {"MiB", true, 1ULL << 20}, {"GB", true, 1000000000ULL},
    {"GiB", true, 1ULL << 30}, {"TB", true, 1000000000000ULL},
    {"TiB", true, 1ULL << 40}, {"PB", true, 1000000000000000ULL},
    {"PiB", true, 1ULL << 50}, {"EB", true, 1000000000000000000ULL},
    {"EiB", true, 1ULL << 60},
};

static bool unit_matches(const size_unit *unit, const char *text)
{
    if (!unit->any_case)
        return std::strcmp(unit->text, text) == 0;
    size_t i = 0;
    for (; unit->text[i] != '\0'; i++) {
        if (char_to_lower(static_cast<unsigned char>(unit->text[i])) !=
            char_to_lower(static_cast<unsigned char>(text[i])))
            return false;
    }
    return text[i] == '\0';
}

int64_t parse_integer_argument(const char *text, int *error, bool suffixes_allowed)
{
    if (!char_is_digit(static_cast<unsigned char>(text[0]))) {
        *error = EINVAL;
        return -1;
    }
    *error = 0;
    char *end;
    // strtoull saturates at all ones on overflow, which is what we want.
    uint64_t value = std::strtoull(text, &end, 10);
    if (*end == '\0')
        return static_cast<int64_t>(value);

    if (!suffixes_allowed) {
        errno = 0;
        value = std::strtoull(text, &end, 0);
        if (*end != '\0') {
            *error = errno != 0 ? errno : EINVAL;
            return -1;
        }
        return static_cast<int64_t>(value);
    }

    for (const size_unit &unit : size_units) {
        if (!unit_matches(&unit, end))
            continue;
        // A product that does not fit saturates at all ones.
        if (value > UINT64_MAX / unit.factor)
            return -1;
        return static_cast<int64_t>(value * unit.factor);
    }
    *error = EINVAL;
    return -1;
}

int64_t saturate_integer_argument(uint32_t code, int64_t value)
{
    if (!(option_table[code].bits & OPTBIT_WIDE) && uint64_t(value) > uint64_t(INT32_MAX))
        return INT32_MAX;
    return value;
}

}  // namespace orv
