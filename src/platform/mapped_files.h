// Files mapped into memory for reading: a regular file's bytes, private to
// the process (changing them changes no file), then zero bytes of padding.
// The mappings are recorded, so that a block can be told from one the C
// library's allocator made.
#pragma once

#include <cstddef>

namespace orv {

// The SIZE bytes (more than 0) of the regular file open on FD, then
// PADDING zero bytes, all writable; null with errno set when the file
// cannot be mapped.
unsigned char *moxit_map_file(int fd, std::size_t size, std::size_t padding);
// Unmaps the block at START when moxit_map_file made it; false for any
// other block.
bool moxit_unmap_file(const void *start);

}  // namespace orv
