/*
 * Builds strings in fresh blocks from malloc_or_exit. Formatting measures with one vsnprintf and
 * writes with a second. Joining walks a null-ended argument list twice, once to sum the lengths
 * and once to copy. joined_length and the two join_strings_into functions expose those passes
 * separately, so a caller can size a buffer first and then fill it.
 */
#include "support/strbuild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/errors.h"
#include "support/xalloc.h"

namespace orv {

char *join_strings_shared_buffer = nullptr;

char *vasprintf_or_exit(const char *format, va_list arguments)
{
    va_list sizing;
    va_copy(sizing, arguments);
    // This vsnprintf consumes SIZING, a copy, so ARGUMENTS is still unread for the second call.
    int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    // A negative result, which signals a formatting error, is treated as zero length, so one byte
    // is allocated.
    if (length < 0)
        length = 0;
    char *text = static_cast<char *>(malloc_or_exit(static_cast<size_t>(length) + 1));
    std::vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
    return text;
}

char *asprintf_or_exit(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    char *text = vasprintf_or_exit(format, arguments);
    va_end(arguments);
    return text;
}

const char *errno_text(int error_number)
{
    // Room for the prefix and its terminator plus 12 characters, enough for any 32-bit int with
    // its sign.
    static char fallback[sizeof "undocumented error #" + 12];
    const char *text = moxit_strerror(error_number);
    if (text != nullptr)
        return text;
    std::snprintf(fallback, sizeof fallback, "undocumented error #%d", error_number);
    return fallback;
}

static size_t list_length(const char *first, va_list arguments)
{
    size_t length = 0;
    for (const char *s = first; s != nullptr; s = va_arg(arguments, const char *))
        length += std::strlen(s);
    return length;
}

static char *list_copy(char *buffer, const char *first, va_list arguments)
{
    char *end = buffer;
    for (const char *s = first; s != nullptr; s = va_arg(arguments, const char *)) {
        size_t length = std::strlen(s);
        std::memcpy(end, s, length);
        end += length;
    }
    *end = '\0';
    return buffer;
}

// Both passes walk their own copy of the argument list.
static char *join_list(const char *first, va_list arguments)
{
    va_list counting;
    va_copy(counting, arguments);
    size_t length = list_length(first, counting);
    va_end(counting);
    // One extra byte holds the terminator that list_copy writes; an empty list (FIRST null) gives
    // a one-byte empty string.
    return list_copy(static_cast<char *>(malloc_or_exit(length + 1)), first, arguments);
}

char *join_strings(const char *first, ...)
{
    va_list arguments;
    va_start(arguments, first);
    char *result = join_list(first, arguments);
    va_end(arguments);
    return result;
}

char *rejoin_strings(char *old, const char *first, ...)
{
    va_list arguments;
    va_start(arguments, first);
    char *result = join_list(first, arguments);
    va_end(arguments);
    // Freeing only after the copy lets OLD be an input: rejoin_strings(s, s, ".o", nullptr) reads
    // s before releasing it.
    std::free(old);
    return result;
}

size_t joined_length(const char *first, ...)
{
    va_list arguments;
    va_start(arguments, first);
    size_t length = list_length(first, arguments);
    va_end(arguments);
    return length;
}

char *join_strings_into(char *buffer, const char *first, ...)
{
    va_list arguments;
    va_start(arguments, first);
    list_copy(buffer, first, arguments);
    va_end(arguments);
    return buffer;
}

char *join_strings_into_shared(const char *first, ...)
{
    va_list arguments;
    va_start(arguments, first);
    // No size check: the buffer must already hold joined_length plus one byte.
    list_copy(join_strings_shared_buffer, first, arguments);
    va_end(arguments);
    return join_strings_shared_buffer;
}

}  // namespace orv
