/*
 * Exercises the reader's stack of source buffers. Entering pushes a buffer linked to the previous
 * one, and leaving pops it, clears the skipping state and reports each conditional still open. For
 * a file buffer, leaving also releases the cached contents and notifies both the line table and
 * the client's file-change hook. release_file_buffer moves a guard macro found while reading onto
 * the cached file. The fixture's hook counts file changes and keeps the last map, so the tests can
 * check each notification.
 */
#include "pxp/cpp_buffer_stack.h"

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_directives.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_session.h"
#include "pxp/pxp.h"
#include "reader_fixture.h"

using namespace orv;

namespace {

// A reader whose file-change hook, once installed, counts the changes and
// keeps the last map.
struct BufferStack : reader_fixture {
    // Number of times the file-change hook has run since watch_file_changes.
    int changes = 0;
    // Map passed to the latest hook call; it stays null until a change is seen.
    const file_line_map *last_map = nullptr;

    void watch_file_changes()
    {
        // A captureless lambda cannot capture this, so it casts the fixture's current pointer back
        // to BufferStack; that is right only while a BufferStack test runs.
        reader->hooks.file_change = [](cpp_session *, const file_line_map *map) {
            BufferStack *self = static_cast<BufferStack *>(current);
            self->changes++;
            self->last_map = map;
        };
    }
};

}  // namespace

TEST_F(BufferStack, EnterAndLeave)
{
    const unsigned char text[] = "a\n";
    // A buffer that is not already processed starts with exactly BUFFER_NEEDS_NEW_LINE set and
    // spans text to text plus the length, here the 2 bytes "a\n" without the terminator.
    source_buffer *outer = cpp_enter_buffer(reader, text, 2, false);
    EXPECT_EQ(reader->buffer, outer);
    EXPECT_EQ(outer->next_line, text);
    EXPECT_EQ(outer->limit, text + 2);
    EXPECT_EQ(outer->flags, BUFFER_NEEDS_NEW_LINE);
    unsigned char *copy = static_cast<unsigned char *>(malloc(3));
    memcpy(copy, "b\n", 3);
    // The inner buffer is marked already processed, and the malloc'd copy is handed to it through
    // to_free instead of being freed by the test.
    source_buffer *inner = cpp_enter_buffer(reader, copy, 2, true);
    inner->to_free = copy;
    EXPECT_EQ(inner->previous, outer);
    EXPECT_TRUE(inner->flags & BUFFER_ALREADY_PROCESSED);
    // Leaving a buffer sets skipping back to 0, so a skip begun inside it does not carry into the
    // outer buffer.
    reader->state.skipping = 1;
    cpp_leave_buffer(reader);
    EXPECT_EQ(reader->buffer, outer);
    EXPECT_EQ(reader->state.skipping, 0);
    // The rest is popped when the reader is freed.
}

TEST_F(BufferStack, UnterminatedConditionalsAreReported)
{
    source_buffer *buffer =
        cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>("\n"), 1, false);
    // Records come from the reader's buffer obstack and are chained innermost first through their
    // first field: the #elif record points to the #ifdef record, which ends the chain with
    // nullptr.
    conditional_record *outer = static_cast<conditional_record *>(
        obstack_alloc(&reader->buffer_obstack, sizeof(conditional_record)));
    *outer = {nullptr, 0, nullptr, false, false, DIRECTIVE_IFDEF};
    conditional_record *inner = static_cast<conditional_record *>(
        obstack_alloc(&reader->buffer_obstack, sizeof(conditional_record)));
    *inner = {outer, 0, nullptr, false, false, DIRECTIVE_ELIF};
    buffer->conditionals = inner;
    cpp_leave_buffer(reader);
    // One line is reported per open conditional, innermost first, so #elif comes before #ifdef.
    EXPECT_EQ(reported(), "3: unterminated #elif\n3: unterminated #ifdef\n");
}

TEST_F(BufferStack, ReleasingAFileBufferRecordsItsGuard)
{
    // With guard_valid set, releasing moves the reader's guard macro to the file, clears
    // guard_valid, drops the buffer pointer and clears CACHED_BUFFER_VALID.
    cached_file file = {};
    unsigned char *contents = static_cast<unsigned char *>(malloc(4));
    file.buffer = file.buffer_start = contents;
    file.flags = CACHED_BUFFER_VALID;
    ident_node guard = {};
    reader->guard_valid = true;
    reader->guard_macro = &guard;
    release_file_buffer(reader, &file, contents);
    EXPECT_EQ(file.guard_macro, &guard);
    EXPECT_FALSE(reader->guard_valid);
    EXPECT_EQ(file.buffer, nullptr);
    EXPECT_FALSE(file.flags & CACHED_BUFFER_VALID);

    // A guard already known stays; nothing to free leaves the contents.
    ident_node other = {};
    reader->guard_valid = true;
    reader->guard_macro = &other;
    file.buffer = reinterpret_cast<const unsigned char *>("x");
    // Here the contents pointer is nullptr, so the string literal put in file.buffer is left alone
    // rather than freed.
    release_file_buffer(reader, &file, nullptr);
    EXPECT_EQ(file.guard_macro, &guard);
    EXPECT_NE(file.buffer, nullptr);
}

TEST_F(BufferStack, LeavingAFileTellsTheLineTableAndTheClient)
{
    // The table starts at BUILTINS_LOCATION; each LC_ENTER raises include_depth by one and calls
    // the hook with the new map.
    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    reader->line_table = &table;
    watch_file_changes();
    cpp_notify_file_change(reader, LC_ENTER, "main.c", 1, 0);
    cpp_notify_file_change(reader, LC_ENTER, "inc.h", 1, 1);
    EXPECT_EQ(changes, 2);
    ASSERT_NE(last_map, nullptr);
    EXPECT_STREQ(last_map->file, "inc.h");
    EXPECT_EQ(table.include_depth, 2);

    cached_file file = {};
    unsigned char *contents = static_cast<unsigned char *>(malloc(2));
    file.buffer = file.buffer_start = contents;
    // The buffer points back at the cached file and owns contents through to_free, so leaving it
    // counts as a file change: depth drops to 1, the hook runs a third time with main.c, and
    // file.buffer is cleared.
    source_buffer *buffer = cpp_enter_buffer(reader, contents, 1, false);
    buffer->file = &file;
    buffer->to_free = contents;
    cpp_leave_buffer(reader);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(table.include_depth, 1);
    EXPECT_STREQ(last_map->file, "main.c") << "back in the includer";
    EXPECT_EQ(file.buffer, nullptr);
    linemap_free_table(&table);
}

// Back in the includer, the current line is the one where the map of the
// return starts (the line the includer was at), not line 0.
TEST_F(BufferStack, LeavingAFileStartsTheLineWhereTheIncluderWas)
{
    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    reader->line_table = &table;
    watch_file_changes();
    cpp_notify_file_change(reader, LC_ENTER, "main.c", 1, 0);
    linemap_begin_line(&table, 5, 80);
    cpp_notify_file_change(reader, LC_ENTER, "inc.h", 1, 0);
    cpp_notify_file_change(reader, LC_LEAVE, nullptr, 0, 0);
    ASSERT_NE(last_map, nullptr);
    EXPECT_STREQ(last_map->file, "main.c");
    EXPECT_EQ(last_map->first_line, 5);
    EXPECT_EQ(linemap_expansion_line(&table, table.top_line_location), 5);
    linemap_free_table(&table);
}
