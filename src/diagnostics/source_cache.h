// The cache of source files read for the source-locus printer.
#pragma once

namespace orv {

// Closes every cached file and frees the cache; the engine calls it at
// shutdown.
void source_cache_teardown();

}  // namespace orv
