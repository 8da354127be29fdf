#include "diagnostics/source_cache.h"

namespace orv {

// No source file is read for messages at the unknown and built-in locations,
// so the cache never holds a file and there is nothing to release.
void source_cache_teardown()
{
}

}  // namespace orv
