// The index that tells whether a file about to be entered has the contents
// of a once-only file (#pragma once), or of any file found (#import),
// seen before. Files are listed by the size and modification time of their
// record; within that, by device and inode (the same file, not read again)
// and by a digest of the contents, taken once per file and only for files
// that meet another file of the same size and time. The bytes are compared
// only when the digests agree. The answers are those of comparing the
// bytes with every earlier file of the same size and time; the cost grows
// with the number of files, not with its square.
#pragma once

namespace orv {

struct cpp_session;
struct cached_file;
struct moxit_stat_record;
struct once_index;

once_index *once_index_create();
void once_index_delete(once_index *index);

// Lists FILE, found and put on the reader's list of files, under its present
// status in the lists it belongs to.
void once_index_note_found(once_index *index, cached_file *file);
// Lists FILE, just marked once-only.
void once_index_note_once_only(once_index *index, cached_file *file);
// FILE was read again: when its status changed from BEFORE, its digest is
// forgotten and it is listed under the new one.
void once_index_note_read(once_index *index, cached_file *file, const moxit_stat_record &before);
// True when another once-only file (any file found, when IMPORTING) has the
// size, time and contents of FILE, whose converted contents are in its
// buffer. ALL_FILES is the reader's list of files; the contents of others
// are read through READER.
bool once_index_seen(cpp_session *reader, once_index *index, cached_file *all_files,
                     cached_file *file, bool importing);

}  // namespace orv
