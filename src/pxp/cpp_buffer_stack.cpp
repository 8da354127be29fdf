// The input stack.

#include "pxp/cpp_buffer_stack.h"

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_directives.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"

namespace orv {

// Pushes a zeroed buffer taken from the buffer obstack over TEXT. It takes over the reader's spare
// note array, so a recycled array is reused instead of allocated again. The reader's spare is
// cleared so that two buffers never share it.
source_buffer *cpp_enter_buffer(cpp_session *reader, const unsigned char *text, size_t length,
                                bool already_processed)
{
    source_buffer *buffer =
        static_cast<source_buffer *>(obstack_alloc(&reader->buffer_obstack, sizeof(source_buffer)));
    memset(buffer, 0, sizeof(source_buffer));
    buffer->next_line = buffer->start = text;
    buffer->limit = text + length;
    buffer->flags = BUFFER_NEEDS_NEW_LINE | (already_processed ? BUFFER_ALREADY_PROCESSED : 0);
    buffer->notes = reader->spare_notes;
    buffer->notes_allocated = reader->spare_notes_allocated;
    reader->spare_notes = nullptr;
    reader->spare_notes_allocated = 0;
    buffer->previous = reader->buffer;
    reader->buffer = buffer;
    return buffer;
}

// The buffer owns TEXT: with no file set, leaving the buffer frees it. The return-at-end flag
// makes its end yield an EOF token.
void cpp_enter_text_input(cpp_session *reader, unsigned char *text, size_t length)
{
    source_buffer *buffer = cpp_enter_buffer(reader, text, length, false);
    buffer->to_free = text;
    buffer->flags |= BUFFER_RETURN_AT_END;
}

void cpp_notify_file_change(cpp_session *reader, int reason, const char *name, int line,
                            unsigned system_level)
{
    const file_line_map *map =
        linemap_new_file_map(reader->line_table, reason, system_level, name, line);
    if (map != nullptr)
        linemap_begin_line(reader->line_table, map->first_line, 127);
    if (reader->hooks.file_change != nullptr)
        reader->hooks.file_change(reader, map);
}

unsigned cpp_files_entered(const cpp_session *reader)
{
    unsigned count = 0;
    // Only buffers with a file count: command-line and _Pragma text buffers add nothing.
    for (const source_buffer *buffer = reader->buffer; buffer != nullptr; buffer = buffer->previous)
        count += buffer->file != nullptr;
    return count;
}

bool cpp_buffer_text_changed(cpp_session *reader, source_buffer *buffer)
{
    // The flag is sticky: once a change is found, later calls return true without checking the
    // file again.
    if (buffer->flags & BUFFER_TEXT_CHANGED)
        return true;
    // Text buffers have no file and are never reported as changed.
    if (buffer->file == nullptr || check_file_text(reader, buffer->file, buffer->to_free, 0))
        return false;
    buffer->flags |= BUFFER_TEXT_CHANGED;
    return true;
}

void cpp_leave_buffer(cpp_session *reader)
{
    source_buffer *buffer = reader->buffer;
    // The pages of a mapped file may have been read up to this point.
    cpp_buffer_text_changed(reader, buffer);
    // Walks from the innermost open group outward, so unterminated groups are reported innermost
    // first.
    for (const conditional_record *group = buffer->conditionals; group != nullptr;
         group = group->next)
        cpp_report_with_line(reader, CPP_DL_ERROR, group->line, 0, "unterminated #%s",
                             directive_table[group->type].name);
    // Skipping belongs to the popped buffer's groups, so it is cleared before the previous buffer
    // resumes.
    reader->state.skipping = 0;
    reader->buffer = buffer->previous;
    // Keeps the larger of the spare array and this buffer's array for the next buffer, and frees
    // the smaller.
    if (reader->spare_notes_allocated < buffer->notes_allocated) {
        free(reader->spare_notes);
        reader->spare_notes = buffer->notes;
        reader->spare_notes_allocated = buffer->notes_allocated;
    } else {
        free(buffer->notes);
    }
    free(buffer->blanks);
    // The file and to_free are read first because obstack_free releases the buffer and everything
    // allocated after it on the obstack.
    cached_file *file = buffer->file;
    const unsigned char *to_free = buffer->to_free;
    obstack_free(&reader->buffer_obstack, buffer);
    if (file != nullptr) {
        release_file_buffer(reader, file, to_free);
        // The LC_LEAVE map is made only for file buffers, after the file's text has been handed
        // back to the file cache.
        cpp_notify_file_change(reader, LC_LEAVE, nullptr, 0, 0);
    } else {
        free(const_cast<unsigned char *>(to_free));
    }
}

}  // namespace orv
