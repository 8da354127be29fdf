// The driver's ordered lists of directory prefixes: the exec search path
// (stage programs), the startfile search path (start files, libraries, specs
// files, linker scripts, plug-ins) and the include search path (header
// directories). A walk expands each prefix into candidate directories
// (machine suffixes, multilib, multilib-OS and multiarch directories) and
// hands them to a callback; the first non-null answer ends it. Names are
// looked up for an access mode, with ".exe" tried first for programs.
#pragma once

#include <cstddef>

#include "support/obstack.h"

namespace orv {

struct installation_state;

struct search_path_entry {
    char *prefix;  // a directory name, normally ending in '/' (relocated; owned)
    search_path_entry *next;
    int require_machine_suffix;  // 0 as it is; 1 only with the machine suffix; 2 also the short one
    int priority;                // 0 for -B prefixes, 1 for everything else
    int os_multilib;             // the bare directory takes the multilib OS directory
};

struct search_path {
    search_path_entry *head;
    int max_length;    // longest prefix ever inserted; sizes the walk's buffer
    const char *name;  // "exec", "startfile", "include" (or "preinclude")
};

// Links a new entry after every entry of lower or equal priority; the prefix
// is stored as relocate_path (PREFIX, COMPONENT) gives it.
void insert_prefix(installation_state &installation, search_path *path, const char *prefix,
                   const char *component, int priority, int require_machine_suffix,
                   int os_multilib);

// Frees the entries of PATH and empties it.
void clear_search_path(search_path *path);

// A startfile prefix that moves with the sysroot: PREFIX must be absolute
// (fatal "system path %qs is not absolute"); with a sysroot it is put under
// the sysroot (and its suffix) with the component "ORV".
void insert_sysroot_prefix(installation_state &installation, const char *prefix,
                           const char *component);

// Calls CALLBACK (directory, DATA) for every candidate directory of PATH in
// order; the directory lies in a buffer with room for EXTRA more bytes after
// its end. Returns the first non-null result (the buffer itself when the
// callback returns it; it then belongs to the caller), or null.
using prefix_callback = void *(*)(char *directory, void *data);
void *walk_prefix_dirs(const installation_state &installation, const search_path *path,
                       bool multilib, size_t extra, prefix_callback callback, void *data);

// A new full name of NAME found on PATH with the access MODE (the platform's
// access modes; with execute access NAME + ".exe" is tried before NAME), or
// null. An absolute NAME is only tested itself.
char *locate_file_on_prefixes(installation_state &installation, const search_path *path,
                              const char *name, int mode, bool multilib);

// The data of one file search.
struct file_probe {
    const char *name;
    size_t name_length;
    const char *suffix;  // ".exe" or ""
    size_t suffix_length;
    int mode;
    installation_state *installation;  // where found directories are noted
};
// The walk callback of locate_file_on_prefixes; DATA is a file_probe.
void *probe_candidate_file(char *directory, void *data);

// "NAME=dir;dir;..." with the directories of a walk of PATH, built on the
// collect obstack; with CHECK only those that are directories.
char *export_prefix_list(const installation_state &installation, const search_path *path,
                         const char *name, bool check, bool multilib);

// The data of one export.
struct export_list_request {
    struct obstack *obstack;  // the obstack being filled
    bool check_directories;
    bool first_element;
    const installation_state *installation;
};
// The walk callback of export_prefix_list; DATA is an export_list_request.
void *append_path_element(char *directory, void *data);

// True when DIRECTORY names a directory. With LINKER, "/lib/" and
// "/usr/lib/" never count as directories (the linker searches them anyway).
bool path_is_directory(const installation_state &installation, const char *directory, bool linker);

// True for a name that begins with '/' or '\\' or has ':' as its second
// character.
bool is_absolute_name(const char *name);

}  // namespace orv
