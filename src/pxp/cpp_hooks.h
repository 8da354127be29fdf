// The hooks through which the reader calls its client, in slot order, and the
// client's context. Every hook may be null but the diagnostic hook; all take
// the reader first, through which they find the context.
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

// Diagnostic levels.
enum : int {
    CPP_DL_WARNING = 0,
    CPP_DL_WARNING_SYSHDR = 1,  // given inside system headers too
    CPP_DL_PEDWARN = 2,
    CPP_DL_ERROR = 3,
    CPP_DL_ICE = 4,
    CPP_DL_NOTE = 5,
    CPP_DL_FATAL = 6,
};

// Warning reasons (which option controls a warning); 0 for errors and notes.
enum : int {
    CPP_W_NONE = 0,
    CPP_W_DEPRECATED = 1,
    CPP_W_COMMENTS = 2,
    CPP_W_TRIGRAPHS = 4,
    CPP_W_MULTICHAR = 5,
    CPP_W_TRADITIONAL = 6,
    CPP_W_LONG_LONG = 7,
    CPP_W_ENDIF_LABELS = 8,
    CPP_W_VARIADIC_MACROS = 10,
    CPP_W_BUILTIN_MACRO_REDEFINED = 11,
    CPP_W_UNDEF = 13,
    CPP_W_UNUSED_MACROS = 14,
    CPP_W_CXX_OPERATOR_NAMES = 15,
    CPP_W_NORMALIZE = 16,
    CPP_W_WARNING_DIRECTIVE = 18,
    CPP_W_LITERAL_SUFFIX = 19,
    CPP_W_DATE_TIME = 20,
    CPP_W_PEDANTIC = 21,
    CPP_W_C90_C99_COMPAT = 22,
    CPP_W_C11_C2X_COMPAT = 23,
    CPP_W_CXX11_COMPAT = 24,
    CPP_W_EXPANSION_TO_DEFINED = 25,
};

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
    const char *(*remap_filename)(cpp_session *, const char *name);
    // The client's own data for its hooks; the reader never reads it.
    void *context;
};

}  // namespace orv
