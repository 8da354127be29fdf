// The option obstack: every string that decoding makes lives here.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "options/option_decode.h"
#include "support/block_pool.h"

namespace orv {

// Holds the strings made during decoding: start sets it up with 64 KiB chunks from the block pool,
// release frees everything, and a ready flag lets release run only after a start and be repeated.
obstack option_obstack;
static bool obstack_ready;

void start_option_obstack()
{
    obstack_setup(&option_obstack, 64 * 1024, 0, pool_chunk_alloc, pool_chunk_free);
    obstack_ready = true;
}

bool option_obstack_started()
{
    return obstack_ready;
}

void release_option_obstack()
{
    if (!obstack_ready)
        return;
    // Releasing to null frees every chunk, so start_option_obstack must run again before the next
    // use.
    obstack_release_to(&option_obstack, nullptr);
    option_obstack.current_chunk = nullptr;
    obstack_ready = false;
}

char *concat_on_option_obstack(const char *first, ...)
{
    va_list args;
    va_start(args, first);
    for (const char *s = first; s != nullptr; s = va_arg(args, const char *))
        obstack_grow(&option_obstack, s, std::strlen(s));
    va_end(args);
    // The terminator makes the grown bytes one C string; finishing closes it, so the next call
    // starts a new object.
    obstack_1grow(&option_obstack, '\0');
    return static_cast<char *>(obstack_finish(&option_obstack));
}

}  // namespace orv
