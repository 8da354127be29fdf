/*
 * Allocation for the reader: plain malloc and free, with the state and size arguments unused. A
 * growable byte buffer hands out pieces through growbuf_reserve and is later shrunk or detached. A
 * list append can run concurrently with other appends, and a helper joins paths. A growbuf keeps
 * used plus spare equal to the size of its block.
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "walkback/walkback.h"

namespace orv {

void *walkback_get_memory(walkback_state *, size_t size, walkback_error_fn error_fn, void *data)
{
    void *block = std::malloc(size);
    if (block == nullptr && error_fn != nullptr)
        error_fn(data, "malloc", errno);
    return block;
}

void walkback_put_memory(walkback_state *, void *block, size_t, walkback_error_fn, void *)
{
    std::free(block);
}

void *growbuf_reserve(walkback_state *, size_t n, walkback_error_fn error_fn, void *data,
                      walkback_growbuf *buffer)
{
    // Example: used 100, spare 5 and n 10 give grown 200, a block of 200 bytes and spare 90
    // afterwards. realloc can move the block, so pointers from earlier calls may no longer be
    // valid.
    if (buffer->spare < n) {
        size_t grown;
        if (buffer->used == 0)
            grown = 32 * n;
        else if (buffer->used < 4096)
            grown = 2 * buffer->used;
        else  // by half: a fixed step would make long runs of records quadratic
            grown = buffer->used + buffer->used / 2;
        size_t allocation = buffer->used + n > grown ? buffer->used + n : grown;
        void *block = std::realloc(buffer->base, allocation);
        if (block == nullptr) {
            error_fn(data, "realloc", errno);
            return nullptr;
        }
        buffer->base = block;
        buffer->spare = allocation - buffer->used;
    }
    void *result = static_cast<char *>(buffer->base) + buffer->used;
    buffer->used += n;
    buffer->spare -= n;
    return result;
}

int growbuf_trim(walkback_state *, walkback_growbuf *buffer, walkback_error_fn error_fn, void *data)
{
    // An empty buffer frees its block instead of reallocating to size zero.
    if (buffer->used == 0) {
        std::free(buffer->base);
        buffer->base = nullptr;
        buffer->spare = 0;
        return 1;
    }
    void *block = std::realloc(buffer->base, buffer->used);
    if (block == nullptr) {
        error_fn(data, "realloc", errno);
        return 0;
    }
    buffer->base = block;
    buffer->spare = 0;
    return 1;
}

void *growbuf_detach(walkback_state *state, walkback_growbuf *buffer, walkback_error_fn error_fn,
                     void *data)
{
    // On failure the buffer keeps its block; on success the caller owns the block and the buffer
    // is left empty.
    if (!growbuf_trim(state, buffer, error_fn, data))
        return nullptr;
    void *block = buffer->base;
    buffer->base = nullptr;
    buffer->used = 0;
    buffer->spare = 0;
    return block;
}

void walkback_list_append(void **head, void *item, int threaded)
{
    void **link = head;
    if (!threaded) {
        while (*link != nullptr)
            link = static_cast<void **>(*link);
        *link = item;
        return;
    }
    for (;;) {
        void *next = __atomic_load_n(link, __ATOMIC_ACQUIRE);
        if (next != nullptr) {
            link = static_cast<void **>(next);
            continue;
        }
        void *expected = nullptr;
        // On failure EXPECTED holds the node that another thread just appended, and the walk
        // continues from that node.
        if (__atomic_compare_exchange_n(link, &expected, item, false, __ATOMIC_RELEASE,
                                        __ATOMIC_ACQUIRE))
            return;
        link = static_cast<void **>(expected);
    }
}

const char *walkback_join_path(walkback_state *state, const char *directory, const char *name,
                               walkback_error_fn error_fn, void *data)
{
    size_t directory_length = std::strlen(directory);
    size_t name_length = std::strlen(name);
    // Two bytes more for the '/' and the NUL; "/usr" and "lib" give 9 bytes holding "/usr/lib".
    char *text = static_cast<char *>(
        walkback_get_memory(state, directory_length + name_length + 2, error_fn, data));
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, directory, directory_length);
    text[directory_length] = '/';
    std::memcpy(text + directory_length + 1, name, name_length + 1);
    return text;
}

}  // namespace orv
