/*
 * Formats an error number as its host description followed by its symbolic name.
 */
#include "platform/errors.h"

#include <cstdio>
#include <cstring>

namespace orv {

const char *moxit_strerror(int error_number)
{
    static char text[256];
    const char *name = strerrorname_np(error_number);
    // An unnamed number yields null before any formatting.
    if (name == nullptr)
        return nullptr;
    std::snprintf(text, sizeof text, "%s (%s)", strerrordesc_np(error_number), name);
    return text;
}

}  // namespace orv
