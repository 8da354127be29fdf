// The hooks through which the reader calls its client, in slot order. Every
// hook may be null but the diagnostic hook; all take the reader first
// except the file-name remap.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>

#include "locations/line_map.h"

namespace orv {

struct cpp_session;
struct ident_node;
struct lexed_token;
struct macro_record;
struct search_dir;
class annotated_location;

struct cpp_client_hooks {
    void (*line_change)(cpp_session *, const lexed_token *first, int parsing_args);
    void (*file_change)(cpp_session *, const file_line_map *map);
    void (*dir_change)(cpp_session *, const char *directory);
    void (*include)(cpp_session *, location_t, const unsigned char *directive, const char *header,
                    int angled, const lexed_token **comments);
    void (*define)(cpp_session *, location_t, ident_node *);
    void (*undef)(cpp_session *, location_t, ident_node *);
    void (*ident)(cpp_session *, location_t, const char *text);
    void (*def_pragma)(cpp_session *, location_t);
    // Bit 0 of the result: the precompiled header is usable.
    int (*valid_pch)(cpp_session *, const char *name, int fd);
    void (*read_pch)(cpp_session *, const char *name, int fd, const char *header_path);
    // May set *dir; returns a replacement path or null.
    const char *(*missing_header)(cpp_session *, const char *header, search_dir **dir);
    ident_node *(*macro_to_expand)(cpp_session *, const lexed_token *);
    // Required. Level and reason as the diagnostics funnel gives them; the
    // message is translated and ARGS are its unformatted arguments. True
    // when the diagnostic was emitted.
    bool (*diagnostic)(cpp_session *, int level, int reason, annotated_location *location,
                       const char *message, va_list *args);
    void (*used_define)(cpp_session *, location_t, ident_node *);
    void (*used_undef)(cpp_session *, location_t, ident_node *);
    void (*before_define)(cpp_session *);
    void (*used)(cpp_session *, location_t, ident_node *);
    int (*has_attribute)(cpp_session *);
    int (*has_builtin)(cpp_session *);
    void (*lazy_macro)(cpp_session *, macro_record *, unsigned number);
    time_t (*source_date_epoch)(cpp_session *);
    const char *(*suggestion)(cpp_session *, const char *name, const char *const *candidates);
    void (*comment)(cpp_session *, location_t, const unsigned char *text, size_t length);
    const char *(*remap_filename)(const char *name);
};

}  // namespace orv
