// Files mapped into memory for reading: a regular file's bytes, private to
// the process (changing them changes no file), then zero bytes of padding.
// The mappings are recorded, so that a block can be told from one the C
// library's allocator made. The pages of the file already read may be given
// up while the rest is still in use.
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
// Gives up the process's copies of the file's pages that lie wholly in FROM
// to TO, inside one block of moxit_map_file, so that they no longer count
// as its memory; a later read of them reads the file's bytes again. Only
// for pages never written since the block was made (a write would be lost).
// False, changing nothing, when FROM to TO is not inside such a block.
bool moxit_release_mapped_pages(const void *from, const void *to);

}  // namespace orv
