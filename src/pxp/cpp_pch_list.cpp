// Precompiled-header file lists.

#include "pxp/cpp_pch_list.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_files.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_stream.h"
#include "support/md5.h"
#include "support/xalloc.h"

namespace orv {

// Stays null until cpp_load_file_entries succeeds, which sets it to the newly read list.
pch_file_list *loaded_pch_file_list;

// Offsets inside an entry.
constexpr unsigned PCH_SIZE_BYTES = 4;
// The 16-byte digest follows the 4-byte size, and the once-only flag follows the digest at byte
// 20; bytes 21 to 23 stay zero.
constexpr unsigned PCH_DIGEST_OFFSET = 4;
constexpr unsigned PCH_ONCE_ONLY_OFFSET = 20;

static void store_size(unsigned char *entry, int64_t size)
{
    // Only the low 32 bits are kept, least significant byte first: 0x01020304 is stored as 04 03
    // 02 01. Entries are therefore ordered by these bytes rather than by numeric size, and
    // pch_list_contains searches with the same byte order.
    uint32_t value = uint32_t(size);
    for (unsigned i = 0; i < PCH_SIZE_BYTES; i++)
        entry[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The digest of the file's contents: its buffer when read, else the file.
static bool file_digest(cpp_session *reader, cached_file *file, unsigned char *digest)
{
    // A read file's buffer is hashed; otherwise the file is hashed straight from disk.
    if (file->flags & CACHED_BUFFER_VALID) {
        md5_digest_of_buffer(file->buffer, size_t(file->status.size), digest);
        return true;
    }
    std::FILE *stream = moxit_fopen(file->path, "rb");
    if (stream == nullptr) {
        // Keeps fopen's errno on the file so that report_open_failure can describe the failure.
        file->error = errno;
        report_open_failure(reader, file, false, 0);
        return false;
    }
    bool ok = md5_digest_of_stream(stream, digest) == 0;
    fclose(stream);
    return ok;
}

static int compare_entries(const void *a, const void *b)
{
    return memcmp(a, b, PCH_ENTRY_SIZE);
}

bool cpp_store_file_entries(cpp_session *reader, std::FILE *stream)
{
    uint32_t count = 0;
    for (cached_file *f = reader->all_files; f != nullptr; f = f->next_file)
        count++;
    // Room is made for every file, though skipped files leave it unused; the zero fill leaves the
    // header padding, the once-only flags and each entry's last bytes at zero.
    unsigned char *block =
        static_cast<unsigned char *>(calloc_or_exit(1, 8 + size_t(count) * PCH_ENTRY_SIZE));
    unsigned char(*entries)[PCH_ENTRY_SIZE] =
        reinterpret_cast<unsigned char(*)[PCH_ENTRY_SIZE]>(block + 8);
    uint32_t used = 0;
    bool has_once_only = false;
    for (cached_file *f = reader->all_files; f != nullptr; f = f->next_file) {
        // Skips files marked not to be read, files that failed, and files never entered (stack
        // count 0).
        if ((f->flags & CACHED_DO_NOT_READ) || f->error != 0 || f->stack_count == 0)
            continue;
        unsigned char *entry = entries[used];
        if (f->flags & CACHED_ONCE_ONLY) {
            entry[PCH_ONCE_ONLY_OFFSET] = 1;
            has_once_only = true;
        }
        if (!file_digest(reader, f, entry + PCH_DIGEST_OFFSET)) {
            free(block);
            return false;
        }
        store_size(entry, f->status.size);
        used++;
    }
    // Sorting the whole entry puts equal size-and-digest entries next to each other, with
    // once-only 0 before 1.
    qsort(entries, used, PCH_ENTRY_SIZE, compare_entries);
    store_size(block, used);
    block[4] = has_once_only;
    size_t size = 8 + size_t(used) * PCH_ENTRY_SIZE;
    bool ok = fwrite(block, size, 1, stream) == 1;
    free(block);
    return ok;
}

bool cpp_load_file_entries(cpp_session *, std::FILE *stream)
{
    unsigned char header[8];
    int64_t left = cpp_stream_bytes_left(stream);
    if (left < 8 || fread(header, 8, 1, stream) != 1)
        return false;
    uint32_t count = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                     uint32_t(header[3]) << 24;
    // The product is taken in 64 bits so a large count cannot wrap, and it is checked before
    // anything is allocated.
    if (uint64_t(count) * PCH_ENTRY_SIZE > uint64_t(left - 8))
        return false;
    pch_file_list *list = static_cast<pch_file_list *>(malloc_or_exit(sizeof(pch_file_list)));
    list->count = count;
    list->has_once_only = header[4] != 0;
    // The extra byte keeps the request nonzero when the count is 0.
    list->entries = static_cast<unsigned char(*)[PCH_ENTRY_SIZE]>(
        malloc_or_exit(size_t(count) * PCH_ENTRY_SIZE + 1));
    if (count != 0 && fread(list->entries, size_t(count) * PCH_ENTRY_SIZE, 1, stream) != 1) {
        free(list->entries);
        free(list);
        return false;
    }
    loaded_pch_file_list = list;
    return true;
}

bool pch_list_contains(const cached_file *file, bool importing)
{
    const pch_file_list *list = loaded_pch_file_list;
    // A lookup without importing can only match a once-only entry, so it returns at once when
    // there are none.
    if (list == nullptr || (!importing && !list->has_once_only))
        return false;
    unsigned char key[PCH_ENTRY_SIZE] = {};
    store_size(key, file->status.size);
    bool have_digest = false;
    uint32_t low = 0, high = list->count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const unsigned char *entry = list->entries[middle];
        int order = memcmp(key, entry, PCH_SIZE_BYTES);
        if (order == 0) {
            // The digest is taken only when some entry's size bytes match, and at most once per
            // lookup.
            if (!have_digest) {
                md5_digest_of_buffer(file->buffer, size_t(file->status.size),
                                     key + PCH_DIGEST_OFFSET);
                have_digest = true;
            }
            order = memcmp(key + PCH_DIGEST_OFFSET, entry + PCH_DIGEST_OFFSET, MD5_DIGEST_SIZE);
            if (order == 0) {
                if (importing || entry[PCH_ONCE_ONLY_OFFSET] != 0)
                    return true;
                // A matching entry without the flag sorts before any flagged twin, so the search
                // moves right.
                order = 1;
            }
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return false;
}

}  // namespace orv
