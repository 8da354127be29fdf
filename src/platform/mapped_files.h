// Files mapped into memory for reading: a regular file's bytes, private to
// the process (changing them changes no file), then zero bytes of padding.
// The mappings are recorded, so that a block can be told from one the C
// library's allocator made. The pages of the file already read may be given
// up while the rest is still in use.
//
// Another program may change a mapped file while it is read. A page that
// cannot be read (the file was cut short, or the device failed) reads as
// new-lines instead of ending the process with a bus error. A block whose
// file's size or modification time differ from those it had when it was
// mapped counts as changed; one that met such a page while they are the
// same could not be read. What does not change the text (a hard link made
// or removed, a new mode or owner, a rename) does not count. Readers ask
// moxit_mapped_file_text before they trust what they read.
//
// Reading never writes to the file or its file system: a file with holes is
// not mapped (a mapping's read of a hole gives it a page of a memory file
// system), and the block's own writes are copies.
#pragma once

#include <cstddef>

namespace orv {

// The SIZE bytes (more than 0) of the regular file open on FD, then
// PADDING zero bytes, all writable; null with errno set when the file
// cannot be mapped (EINVAL for a file with holes: fewer blocks than its
// size needs). The block keeps a descriptor of its own for the file
// (FD may be closed), until it is unmapped.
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
// What became of the text of the file of the block at START (made by
// moxit_map_file) since the block was made: changed when its size or
// modification time is another (a page it no longer holds, cut short, is
// one); unreadable, with errno EIO, when a page could not be read though
// they are the same; else kept, as for any other block.
enum moxit_mapped_text { MOXIT_TEXT_KEPT, MOXIT_TEXT_CHANGED, MOXIT_TEXT_UNREADABLE };
moxit_mapped_text moxit_mapped_file_text(const void *start);
// Whether a read has met a missing page of any block since the last call:
// one flag, cheap enough to ask after every line.
bool moxit_take_missing_page_note();

}  // namespace orv
