// The stack of inputs being read (files, command-line text, _Pragma
// strings) and, per input, the stack of open conditional groups. Both come
// from the reader's buffer obstack and are released in stack order.
#pragma once

#include <cstdint>

#include "locations/line_map.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_files.h"

namespace orv {

struct conditional_record {
    conditional_record *next;  // the enclosing group of the same buffer
    location_t line;           // of the opening directive
    ident_node *guard_macro;   // what an #ifndef at the top of a file tests
    bool skip_elses;           // later #elif/#else groups are skipped
    bool was_skipping;         // the reader was skipping when the group opened
    int type;                  // directive index of the group's last directive
};

// A note on the cleaned line: a removed backslash-newline ('\\'), a
// backslash followed by blanks and a newline (' '), a trigraph (its
// character), one handled by the raw-string lexer (0), the end ('\n').
// The blanks of a ' ' note are kept in the buffer's blank store, for a raw
// string that holds them.
struct line_note {
    const unsigned char *position;
    int type;
    uint32_t blanks_start;
    uint32_t blanks_length;
};

enum : uint8_t {
    BUFFER_NEEDS_NEW_LINE = 0x01,
    BUFFER_WARNED_LINE_COMMENTS = 0x02,
    BUFFER_ALREADY_PROCESSED = 0x04,  // no trigraphs or backslash-newlines
    BUFFER_RETURN_AT_END = 0x08,      // yields an EOF token when it ends
    BUFFER_TEXT_WRITTEN = 0x10,       // cleaning has written over the text
    BUFFER_TEXT_CHANGED = 0x20,       // the mapped file changed while read
};

struct source_buffer {
    const unsigned char *cursor;
    const unsigned char *line_base;
    const unsigned char *next_line;
    const unsigned char *start;
    const unsigned char *limit;
    const unsigned char *to_free;   // released when the buffer is popped
    const unsigned char *released;  // the text before it is given up, or null
    line_note *notes;
    uint32_t current_note;
    uint32_t notes_used;
    uint32_t notes_allocated;
    unsigned char *blanks;  // the blanks of the line's ' ' notes
    uint32_t blanks_used;
    uint32_t blanks_allocated;
    source_buffer *previous;
    cached_file *file;  // null for text buffers
    const unsigned char *timestamp;
    conditional_record *conditionals;  // the innermost open group
    uint8_t flags;                     // BUFFER_NEEDS_NEW_LINE ...
    uint8_t system_level;              // 0 user, 1 system, 2 system needing C linkage
    int entry_depth;                   // the line table's include depth once a file is entered
    search_dir dir;                    // the directory of the buffer's file
    charset_converter input_converter;
};

}  // namespace orv
