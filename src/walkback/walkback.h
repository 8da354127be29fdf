// The backtrace reader's front: the state record, the stack walk over the
// compiler runtime's unwinder, the lazy loading of the running program's
// executable image, allocation, a growable byte buffer, file access and the
// reader's own sort. Every failure goes through the caller's error callback
// (errnum > 0: an error number, the message naming a file or call; 0: a plain
// message; -1: no debug information); nothing here aborts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

struct walkback_state;

using walkback_frame_fn = int (*)(void *data, uintptr_t pc, const char *file_name, int line,
                                  const char *function_name);
using walkback_error_fn = void (*)(void *data, const char *message, int errnum);
using walkback_symbol_fn = void (*)(void *data, uintptr_t pc, const char *symbol_name,
                                    uintptr_t symbol_address, uintptr_t symbol_size);

using walkback_pc_to_line_fn = int (*)(walkback_state *state, uintptr_t pc,
                                       walkback_frame_fn frame_fn, walkback_error_fn error_fn,
                                       void *data);
using walkback_pc_to_symbol_fn = void (*)(walkback_state *state, uintptr_t pc,
                                          walkback_symbol_fn symbol_fn, walkback_error_fn error_fn,
                                          void *data);

// One per user, never freed.
struct walkback_state {
    const char *file_name;  // the executable named by the creator, or null
    int threaded;
    int lock;
    walkback_pc_to_line_fn pc_to_line;  // null until the executable has been read
    void *pc_to_line_data;
    walkback_pc_to_symbol_fn pc_to_symbol;
    void *pc_to_symbol_data;
    int load_failed;  // sticky
    void *allocation_lock;
    void *free_list;
};

struct walkback_growbuf {
    void *base;
    size_t used;
    size_t spare;
};

struct walkback_span {
    const void *data;
    void *block;
    size_t length;
};

walkback_state *walkback_new_state(const char *file_name, int threaded, walkback_error_fn error_fn,
                                   void *data);
int walkback_trace_stack(walkback_state *state, int skip, walkback_frame_fn frame_fn,
                         walkback_error_fn error_fn, void *data);
int walkback_pc_to_line(walkback_state *state, uintptr_t pc, walkback_frame_fn frame_fn,
                        walkback_error_fn error_fn, void *data);
int walkback_pc_to_symbol(walkback_state *state, uintptr_t pc, walkback_symbol_fn symbol_fn,
                          walkback_error_fn error_fn, void *data);
// 1 when pc_to_line is usable.
int walkback_load_self(walkback_state *state, walkback_error_fn error_fn, void *data);

void *walkback_get_memory(walkback_state *state, size_t size, walkback_error_fn error_fn,
                          void *data);
void walkback_put_memory(walkback_state *state, void *block, size_t size,
                         walkback_error_fn error_fn, void *data);
void *growbuf_reserve(walkback_state *state, size_t n, walkback_error_fn error_fn, void *data,
                      walkback_growbuf *buffer);
void *growbuf_detach(walkback_state *state, walkback_growbuf *buffer, walkback_error_fn error_fn,
                     void *data);
int growbuf_trim(walkback_state *state, walkback_growbuf *buffer, walkback_error_fn error_fn,
                 void *data);

int walkback_open_readonly(const char *file_name, walkback_error_fn error_fn, void *data,
                           int *does_not_exist);
int walkback_close_fd(int descriptor, walkback_error_fn error_fn, void *data);
// SIZE bytes at OFFSET into a new block followed by a NUL byte (not counted
// in the span's length); a range beyond the end of the file is "file too
// short" before anything is allocated.
int walkback_read_span(walkback_state *state, int descriptor, int64_t offset, uint64_t size,
                       walkback_error_fn error_fn, void *data, walkback_span *span);
void walkback_drop_span(walkback_state *state, walkback_span *span, walkback_error_fn error_fn,
                        void *data);

// Appends ITEM at the end of the list at *HEAD, whose nodes start with their
// next pointer; with THREADED, by compare-and-swap on the last link.
void walkback_list_append(void **head, void *item, int threaded);
// DIRECTORY + "/" + NAME in a new block; null after reporting "malloc".
const char *walkback_join_path(walkback_state *state, const char *directory, const char *name,
                               walkback_error_fn error_fn, void *data);

void walkback_sort(void *base, size_t count, size_t size,
                   int (*compare)(const void *, const void *));

}  // namespace orv
