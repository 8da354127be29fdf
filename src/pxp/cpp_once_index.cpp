// The index of once-only files and of every file found, by status and
// contents.

#include "pxp/cpp_once_index.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_files.h"
#include "support/hashing.h"
#include "support/md5.h"
#include "support/obstack.h"
#include "support/slot_table.h"
#include "support/xalloc.h"

namespace orv {

static_assert(sizeof(cached_file::digest) == MD5_DIGEST_SIZE, "a digest fills the record's field");

// The kinds of group, and the list a group belongs to: the once-only files,
// or every file found (which #import compares with).
enum : uint64_t {
    GROUP_STATUS = 0,    // size and time
    GROUP_IDENTITY = 1,  // size, time, device and inode
    GROUP_DIGEST = 2,    // size, time and digest
    LIST_ONCE_ONLY = 0,
    LIST_ANY_FILE = 4,
};

// Every field is 8 bytes wide, so that the key has no padding and is hashed
// and compared as bytes.
struct once_key {
    uint64_t kind;  // a GROUP_ kind | a LIST_
    int64_t size;
    int64_t time;
    uint64_t first;  // device, or the digest's first half
    uint64_t second;
};

struct once_member {
    once_member *next;
    cached_file *file;
};

struct once_group {
    once_key key;
    // A status group lists the members whose digest is not taken yet; the
    // others move to their digest groups, which DIGESTED counts.
    once_member *members;
    uint32_t digested;
};

static uint32_t group_hash(const void *element)
{
    return mix_hash(&static_cast<const once_group *>(element)->key, sizeof(once_key), 0);
}

static int group_equal(const void *element, const void *key)
{
    return memcmp(&static_cast<const once_group *>(element)->key, key, sizeof(once_key)) == 0;
}

struct once_index {
    slot_table *groups;
    obstack records;  // the groups and their members
    // Whether every file found is listed, which it is from the first
    // #import on.
    bool lists_any_file;
};

once_index *once_index_create()
{
    auto *index = static_cast<once_index *>(calloc_or_exit(1, sizeof(once_index)));
    index->groups = slot_table_create(31, group_hash, group_equal, nullptr);
    obstack_setup(&index->records, 0, 0, malloc_or_exit, free);
    return index;
}

void once_index_delete(once_index *index)
{
    if (index == nullptr)
        return;
    slot_table_delete(index->groups);
    obstack_release_to(&index->records, nullptr);
    free(index);
}

static once_key key_of(const cached_file *file, uint64_t kind)
{
    once_key key = {kind, file->status.size, file->status.modification_time, 0, 0};
    if ((kind & 3) == GROUP_IDENTITY) {
        key.first = file->status.device;
        key.second = file->status.inode;
    } else if ((kind & 3) == GROUP_DIGEST) {
        memcpy(&key.first, file->digest, 8);
        memcpy(&key.second, file->digest + 8, 8);
    }
    return key;
}

// The group of KEY, made when INSERT; else null when there is none.
static once_group *group_of(once_index *index, const once_key &key, bool insert)
{
    uint32_t hash = mix_hash(&key, sizeof key, 0);
    if (!insert)
        return static_cast<once_group *>(slot_table_find_with_hash(index->groups, &key, hash));
    void **slot = slot_table_find_slot_with_hash(index->groups, &key, hash, true);
    if (*slot == nullptr) {
        auto *group = static_cast<once_group *>(obstack_alloc(&index->records, sizeof(once_group)));
        group->key = key;
        group->members = nullptr;
        group->digested = 0;
        *slot = group;
    }
    return static_cast<once_group *>(*slot);
}

static void add_member(once_group *group, once_member *member)
{
    member->next = group->members;
    group->members = member;
}

static void add_file(once_index *index, once_group *group, cached_file *file)
{
    auto *member = static_cast<once_member *>(obstack_alloc(&index->records, sizeof(once_member)));
    member->file = file;
    add_member(group, member);
}

// A file whose contents can be compared: found, and named by a path (the
// standard input is not).
static bool comparable(const cached_file *file)
{
    return file->error == 0 && file->path != nullptr && file->path[0] != 0;
}

static void list_file(once_index *index, cached_file *file, uint64_t list)
{
    if (!comparable(file))
        return;
    once_group *status = group_of(index, key_of(file, GROUP_STATUS | list), true);
    if (moxit_s_isreg(file->status.mode))
        add_file(index, group_of(index, key_of(file, GROUP_IDENTITY | list), true), file);
    if (file->flags & CACHED_DIGEST_VALID) {
        add_file(index, group_of(index, key_of(file, GROUP_DIGEST | list), true), file);
        status->digested++;
    } else {
        add_file(index, status, file);
    }
}

void once_index_note_found(once_index *index, cached_file *file)
{
    if (index->lists_any_file)
        list_file(index, file, LIST_ANY_FILE);
}

void once_index_note_once_only(once_index *index, cached_file *file)
{
    list_file(index, file, LIST_ONCE_ONLY);
}

void once_index_note_read(once_index *index, cached_file *file, const moxit_stat_record &before)
{
    const moxit_stat_record &now = file->status;
    if (now.size == before.size && now.modification_time == before.modification_time &&
        now.device == before.device && now.inode == before.inode && now.mode == before.mode)
        return;
    file->flags &= ~CACHED_DIGEST_VALID;
    if (file->flags & CACHED_ONCE_ONLY)
        list_file(index, file, LIST_ONCE_ONLY);
    once_index_note_found(index, file);
}

// OTHER's contents read again from its path, as the reader reads a file
// (converted), into COPY; false when it cannot be read.
static bool read_again(cpp_session *reader, const cached_file *other, cached_file *copy)
{
    *copy = {};
    copy->name = other->name;
    copy->path = other->path;
    copy->fd = -1;
    return read_cached_file(reader, copy, 0);
}

// Takes OTHER's digest from its contents read again; false when they cannot
// be read or no longer have the size of its record.
static bool take_digest(cpp_session *reader, cached_file *other)
{
    cached_file copy;
    if (!read_again(reader, other, &copy))
        return false;
    bool same_size = copy.status.size == other->status.size;
    if (same_size) {
        md5_digest_of_buffer(copy.buffer, size_t(copy.status.size), other->digest);
        other->flags |= CACHED_DIGEST_VALID;
    }
    free_file_text(copy.buffer_start);
    return same_size;
}

// True when OTHER, read again, holds the bytes of FILE's buffer.
static bool same_bytes(cpp_session *reader, const cached_file *file, const cached_file *other)
{
    cached_file copy;
    if (!read_again(reader, other, &copy))
        return false;
    bool same = copy.status.size == file->status.size &&
                memcmp(copy.buffer, file->buffer, size_t(file->status.size)) == 0;
    free_file_text(copy.buffer_start);
    return same;
}

// True when OTHER, a member of LIST, is another file with FILE's size and
// time as its record stands now (a member listed under an older status is
// passed over).
static bool candidate(const cached_file *other, const cached_file *file, uint64_t list)
{
    return other != file && comparable(other) &&
           (list == LIST_ANY_FILE || (other->flags & CACHED_ONCE_ONLY)) &&
           other->status.size == file->status.size &&
           other->status.modification_time == file->status.modification_time;
}

bool once_index_seen(cpp_session *reader, once_index *index, cached_file *all_files,
                     cached_file *file, bool importing)
{
    uint64_t list = importing ? LIST_ANY_FILE : LIST_ONCE_ONLY;
    if (importing && !index->lists_any_file) {
        index->lists_any_file = true;
        for (cached_file *other = all_files; other != nullptr; other = other->next_file)
            list_file(index, other, LIST_ANY_FILE);
    }
    once_group *status = group_of(index, key_of(file, GROUP_STATUS | list), false);
    if (status == nullptr)
        return false;
    // The same regular file under another name holds the same bytes.
    if (moxit_s_isreg(file->status.mode))
        if (once_group *same = group_of(index, key_of(file, GROUP_IDENTITY | list), false))
            for (once_member *member = same->members; member != nullptr; member = member->next) {
                const cached_file *other = member->file;
                if (candidate(other, file, list) && other->status.device == file->status.device &&
                    other->status.inode == file->status.inode)
                    return true;
            }
    // The members still without a digest meet FILE now: each takes its
    // digest and moves to its digest group.
    for (once_member **link = &status->members; *link != nullptr;) {
        once_member *member = *link;
        cached_file *other = member->file;
        if (other == file) {
            link = &member->next;
            continue;
        }
        *link = member->next;
        if (!candidate(other, file, list))
            continue;
        if (!(other->flags & CACHED_DIGEST_VALID) && !take_digest(reader, other))
            continue;
        add_member(group_of(index, key_of(other, GROUP_DIGEST | list), true), member);
        status->digested++;
    }
    if (status->digested == 0)
        return false;
    if (!(file->flags & CACHED_DIGEST_VALID)) {
        md5_digest_of_buffer(file->buffer, size_t(file->status.size), file->digest);
        file->flags |= CACHED_DIGEST_VALID;
    }
    once_group *same = group_of(index, key_of(file, GROUP_DIGEST | list), false);
    if (same == nullptr)
        return false;
    for (once_member *member = same->members; member != nullptr; member = member->next) {
        const cached_file *other = member->file;
        if (candidate(other, file, list) && (other->flags & CACHED_DIGEST_VALID) &&
            memcmp(other->digest, file->digest, sizeof file->digest) == 0 &&
            same_bytes(reader, file, other))
            return true;
    }
    return false;
}

}  // namespace orv
