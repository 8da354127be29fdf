// The three search paths: insertion, the walk over candidate directories,
// file look-up, export as a list and the directory test.
#include "driver/search_paths.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "driver/known_directories.h"
#include "driver/prefix_translation.h"
#include "driver/run_state_installation.h"
#include "driver/run_state_process.h"
#include "platform/files.h"
#include "support/block_pool.h"
#include "support/obstack.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

bool is_absolute_name(const char *name)
{
    // The '\0' test keeps an empty name from being read past its end. Any second character ':'
    // counts, so "C:x" and "a:b" are both absolute.
    return is_dir_separator(name[0]) || (name[0] != '\0' && name[1] == ':');
}

void insert_prefix(installation_state &installation, search_path *path, const char *prefix,
                   const char *component, int priority, int require_machine_suffix, int os_multilib)
{
    // Walks past every entry whose priority is lower or equal, so entries of one priority keep
    // their insertion order and priority 0 (-B) entries stay ahead of priority 1. Example: with
    // priorities 0,0,1, a new 0 goes in after the second 0.
    search_path_entry **link = &path->head;
    while (*link != nullptr && (*link)->priority <= priority)
        link = &(*link)->next;

    char *relocated = relocate_path(installation, prefix, component);
    int length = static_cast<int>(std::strlen(relocated));
    // max_length only grows; only clear_search_path resets it. The walk sizes its buffer from it,
    // so an entry longer than this value would overrun that buffer.
    if (length > path->max_length)
        path->max_length = length;

    auto *entry = static_cast<search_path_entry *>(malloc_or_exit(sizeof(search_path_entry)));
    *entry = search_path_entry{relocated, *link, require_machine_suffix, priority, os_multilib};
    *link = entry;
}

void clear_search_path(search_path *path)
{
    search_path_entry *entry = path->head;
    while (entry != nullptr) {
        search_path_entry *next = entry->next;
        free(entry->prefix);
        free(entry);
        entry = next;
    }
    path->head = nullptr;
    path->max_length = 0;
}

void insert_sysroot_prefix(installation_state &installation, const char *prefix,
                           const char *component)
{
    const char *sysroot = installation.sysroot;
    if (!is_absolute_name(prefix))
        fatal_error(UNKNOWN_LOCATION, "system path %qs is not absolute", prefix);

    char *joined = nullptr;
    if (sysroot != nullptr) {
        size_t root_length = std::strlen(sysroot);
        // One trailing '/' is dropped because PREFIX is absolute and brings its own separator.
        // Example: sysroot "/opt/root/" with no suffix and prefix "/usr/lib/" joins to
        // "/opt/root/usr/lib/".
        if (root_length > 0 && sysroot[root_length - 1] == '/')
            root_length--;
        char *root = strndup_or_exit(sysroot, root_length);
        joined = join_strings(
            root, installation.sysroot_suffix != nullptr ? installation.sysroot_suffix : "", prefix,
            nullptr);
        free(root);
        prefix = joined;
        component = "ORV";
    }
    // Priority 1, taken as it is (no machine suffix required), with the multilib OS directory for
    // the bare candidate.
    insert_prefix(installation, &installation.startfile_search_path, prefix, component, 1, 0, 1);
    free(joined);
}

// The text + "/", or null when TEXT is null or ".".
static char *directory_suffix(const char *text)
{
    if (text == nullptr || std::strcmp(text, ".") == 0)
        return nullptr;
    return join_strings(text, "/", nullptr);
}

static size_t length_or_zero(const char *text)
{
    return text != nullptr ? std::strlen(text) : 0;
}

void *walk_prefix_dirs(const installation_state &installation, const search_path *path,
                       bool multilib, size_t extra, prefix_callback callback, void *data)
{
    const char *machine_suffix = installation.machine_suffix;
    const char *target_machine_suffix = installation.target_machine_suffix;
    const char *multiarch_dir = installation.multiarch_dir;
    // Neither the multilib directory nor the multilib OS directory is used when MULTILIB is false
    // or the directory is "."; a null here means that candidate adds nothing.
    char *multi = multilib ? directory_suffix(installation.multilib_dir) : nullptr;
    char *multi_os = multilib ? directory_suffix(installation.multilib_os_dir) : nullptr;
    char *multiarch =
        multiarch_dir != nullptr ? join_strings(multiarch_dir, "/", nullptr) : nullptr;
    const char *machine = machine_suffix;
    const char *short_machine = target_machine_suffix;
    char *machine_multi = nullptr;
    char *short_machine_multi = nullptr;
    if (multi != nullptr) {
        // Both machine suffixes must be non-null: they are measured with strlen and copied
        // unconditionally.
        machine = machine_multi = join_strings(machine_suffix, multi, nullptr);
        short_machine = short_machine_multi = join_strings(target_machine_suffix, multi, nullptr);
    }

    // The short machine suffix counts too, so that no candidate can overrun
    // the buffer whatever the two machine suffixes are.
    size_t longest = std::strlen(machine);
    size_t candidates[] = {std::strlen(short_machine), length_or_zero(multi_os),
                           length_or_zero(multiarch)};
    for (size_t length : candidates)
        if (length > longest)
            longest = length;
    // Room for the longest prefix, the longest suffix, EXTRA bytes for the callback's name and a
    // terminator.
    size_t size = static_cast<size_t>(path->max_length) + extra + 1 + longest;
    char *buffer = static_cast<char *>(malloc_or_exit(size));

    bool skip_multi = false;
    bool skip_multi_os = false;
    void *result = nullptr;
    for (;;) {
        // Per entry, in order: the machine suffix; the short machine suffix when
        // require_machine_suffix is 2; the multiarch directory when it is 0; the bare directory
        // (multilib OS or multilib, by os_multilib) when it is 0. An entry with 1 gets only the
        // machine suffix.
        for (const search_path_entry *entry = path->head; entry != nullptr; entry = entry->next) {
            size_t length = std::strlen(entry->prefix);
            std::memcpy(buffer, entry->prefix, length);

            if (!skip_multi) {
                std::strcpy(buffer + length, machine);
                if ((result = callback(buffer, data)) != nullptr)
                    goto done;
            }
            if (!skip_multi && entry->require_machine_suffix == 2) {
                std::strcpy(buffer + length, short_machine);
                if ((result = callback(buffer, data)) != nullptr)
                    goto done;
            }
            if (!skip_multi && entry->require_machine_suffix == 0 && multiarch != nullptr) {
                std::strcpy(buffer + length, multiarch);
                if ((result = callback(buffer, data)) != nullptr)
                    goto done;
            }
            if (entry->require_machine_suffix == 0 &&
                !(entry->os_multilib ? skip_multi_os : skip_multi)) {
                const char *bare = entry->os_multilib ? multi_os : multi;
                std::strcpy(buffer + length, bare != nullptr ? bare : "");
                if ((result = callback(buffer, data)) != nullptr)
                    goto done;
            }
        }

        // There are at most two passes. Example: an entry "P/" with require 0, os_multilib 0,
        // multilib "32/" and no multiarch gives "P/" + machine + "32/" and "P/32/" first, then
        // "P/" + machine and "P/".
        if (multi == nullptr && multi_os == nullptr)
            break;
        // Once more without the multilib directories.
        if (multi != nullptr) {
            free(multi);
            multi = nullptr;
            machine = machine_suffix;
            short_machine = target_machine_suffix;
        } else {
            // With no multilib directory the machine candidates of the second pass would repeat
            // the first, so they are skipped.
            skip_multi = true;
        }
        if (multi_os != nullptr) {
            free(multi_os);
            multi_os = nullptr;
        } else {
            skip_multi_os = true;
        }
    }

done:
    // A callback that returns the buffer hands it to the caller; any other result leaves the
    // buffer to be freed here.
    if (result != buffer)
        free(buffer);
    free(multi);
    free(multi_os);
    free(multiarch);
    free(machine_multi);
    free(short_machine_multi);
    return result;
}

// Whether CANDIDATE can be used with MODE; for execution alone it must also
// be something other than a directory.
static bool candidate_usable(const char *candidate, int mode)
{
    if (moxit_access(candidate, mode) != 0)
        return false;
    if (mode != MOXIT_X_OK)
        return true;
    moxit_stat_record status;
    // A directory passes the execute-access test, so for execution the stat rules it out.
    return moxit_stat(candidate, &status) == 0 && !moxit_s_isdir(status.mode);
}

// A file found in DIRECTORY shows that the directory can be searched.
void *probe_candidate_file(char *directory, void *data)
{
    const auto *probe = static_cast<const file_probe *>(data);
    size_t directory_length = std::strlen(directory);
    char *name_end = directory + directory_length;
    // The name is written after the directory in the walk's buffer, in the EXTRA room that
    // locate_file_on_prefixes reserved for name and suffix.
    std::memcpy(name_end, probe->name, probe->name_length + 1);
    bool found = false;
    if (probe->suffix_length != 0) {
        std::memcpy(name_end + probe->name_length, probe->suffix, probe->suffix_length + 1);
        found = candidate_usable(directory, probe->mode);
        if (!found)
            name_end[probe->name_length] = '\0';
    }
    if (!found)
        found = candidate_usable(directory, probe->mode);
    if (!found)
        return nullptr;
    // directory_length marks only the directory part of the now longer text as the one to note.
    note_searchable_directory(*probe->installation, directory, directory_length);
    // This is the walk's buffer, so the walk returns it and the caller of locate_file_on_prefixes
    // owns it.
    return directory;
}

char *locate_file_on_prefixes(installation_state &installation, const search_path *path,
                              const char *name, int mode, bool multilib)
{
    if (is_absolute_name(name))
        return moxit_access(name, mode) == 0 ? strdup_or_exit(name) : nullptr;

    // Any mode that includes execute access tries ".exe" first.
    const char *suffix = (mode & MOXIT_X_OK) != 0 ? ".exe" : "";
    file_probe probe = {name, std::strlen(name), suffix, std::strlen(suffix), mode, &installation};
    return static_cast<char *>(walk_prefix_dirs(installation, path, multilib,
                                                probe.name_length + probe.suffix_length,
                                                probe_candidate_file, &probe));
}

void *append_path_element(char *directory, void *data)
{
    auto *request = static_cast<export_list_request *>(data);
    // Always null, so the walk visits every candidate; with the check, directories that fail
    // path_is_directory are left out.
    if (request->check_directories && !path_is_directory(*request->installation, directory, false))
        return nullptr;
    if (!request->first_element)
        obstack_1grow(request->obstack, ';');
    request->first_element = false;
    obstack_grow(request->obstack, directory, std::strlen(directory));
    return nullptr;
}

char *export_prefix_list(const installation_state &installation, const search_path *path,
                         const char *name, bool check, bool multilib)
{
    // The collect obstack is set up on first use; each list stays on it after obstack_finish.
    if (collect_obstack.current_chunk == nullptr)
        obstack_setup(&collect_obstack, 0, 0, pool_chunk_alloc, pool_chunk_free);
    obstack_grow(&collect_obstack, name, std::strlen(name));
    obstack_1grow(&collect_obstack, '=');
    export_list_request request = {&collect_obstack, check, true, &installation};
    walk_prefix_dirs(installation, path, multilib, 0, append_path_element, &request);
    obstack_1grow(&collect_obstack, '\0');
    // Example: NAME "X" and candidates "/a/" and "/b/" give "X=/a/;/b/". A walk that adds nothing
    // gives "X=".
    return static_cast<char *>(obstack_finish(&collect_obstack));
}

bool path_is_directory(const installation_state &installation, const char *directory, bool linker)
{
    size_t length = std::strlen(directory);
    // Room for an added separator, the '.' and the terminator.
    char *probe = static_cast<char *>(malloc_or_exit(length + 3));
    std::memcpy(probe, directory, length);
    // An empty DIRECTORY becomes "/", so it tests the root.
    if (length == 0 || !is_dir_separator(directory[length - 1]))
        probe[length++] = '/';
    // PROBE now ends in a separator; "/lib/" and "/usr/lib/" are excluded
    // for the linker.
    bool excluded = false;
    if (linker && is_dir_separator(probe[0])) {
        // Both lengths count the trailing separator: "/lib/" is 5 and "/usr/lib/" is 9, so an
        // input "/usr/lib" is excluded just as "/usr/lib/" is.
        if (length == 5)
            excluded = path_compare_n(probe + 1, "lib", 3) == 0;
        else if (length == 9)
            excluded = path_compare_n(probe + 1, "usr", 3) == 0 && is_dir_separator(probe[4]) &&
                       path_compare_n(probe + 5, "lib", 3) == 0;
    }
    // With "." appended the stat looks inside the name, which only a directory passes.
    probe[length++] = '.';
    probe[length] = '\0';

    // A directory known to be searchable is one.
    bool result = false;
    // The known-directory check takes the text up to and including the separator, without the '.'.
    if (!excluded && searchable_directory_known(installation, probe, length - 1)) {
        result = true;
    } else if (!excluded) {
        moxit_stat_record status;
        result = moxit_stat(probe, &status) == 0 && moxit_s_isdir(status.mode);
    }
    free(probe);
    return result;
}

}  // namespace orv
