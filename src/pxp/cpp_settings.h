// The reader's settings: filled by the client between cpp_new_session and
// cpp_apply_settings. Defaults come from the session's creation and from
// the language's row of the language feature table, declared here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

// Language codes.
enum cpp_language : int {
    CPP_LANG_GNUC89,
    CPP_LANG_GNUC99,
    CPP_LANG_GNUC11,
    CPP_LANG_GNUC17,
    CPP_LANG_GNUC2X,
    CPP_LANG_STDC89,
    CPP_LANG_STDC94,
    CPP_LANG_STDC99,
    CPP_LANG_STDC11,
    CPP_LANG_STDC17,
    CPP_LANG_STDC2X,
    CPP_LANG_GNUCXX98,
    CPP_LANG_CXX98,
    CPP_LANG_GNUCXX11,
    CPP_LANG_CXX11,
    CPP_LANG_GNUCXX14,
    CPP_LANG_CXX14,
    CPP_LANG_GNUCXX17,
    CPP_LANG_CXX17,
    CPP_LANG_GNUCXX2A,
    CPP_LANG_CXX2A,
    CPP_LANG_ASM,
};

constexpr int CPP_LANGUAGE_COUNT = 22;
constexpr int CPP_LANGUAGE_FEATURES = 17;

// One row per language code: c99_mode, cxx_mode, ext_numbers,
// ucn_identifiers, c11_ucn_ranges, strict_std, digraphs, unicode_literals,
// raw_strings, user_literals, binary_constants, digit_separators,
// trigraphs, utf8_char_literals, va_opt, scope_token,
// decimal_float_constants.
extern const uint8_t language_feature_table[CPP_LANGUAGE_COUNT][CPP_LANGUAGE_FEATURES];

struct cpp_settings {
    uint32_t tab_stop;
    int language;
    uint8_t cxx_mode;
    uint8_t cxx_line_comments;
    uint8_t objc_mode;
    uint8_t drop_comments;
    uint8_t drop_comments_in_macros;
    uint8_t trigraphs;
    uint8_t digraphs;
    uint8_t ext_numbers;
    uint8_t unicode_literals;
    uint8_t utf8_char_literals;
    uint8_t raw_strings;
    uint8_t show_includes;
    uint8_t warn_deprecated;
    uint8_t warn_comment_nesting;
    uint8_t warn_date_time;
    uint8_t warn_missing_dirs;
    uint8_t warn_trigraphs;  // 2: settled by cpp_apply_settings
    uint8_t warn_multichar;
    uint8_t warn_traditional;
    uint8_t warn_long_long;
    uint8_t warn_endif_labels;
    uint8_t warn_sign_change;
    uint8_t warn_variadic;
    uint8_t warn_builtin_redefined;
    uint8_t fallthrough_level;
    uint8_t remap_names;
    uint8_t dollars_in_identifiers;
    uint8_t ucn_identifiers;
    uint8_t warn_dollars;
    uint8_t warn_undefined_in_if;
    uint8_t warn_defined_in_expansion;
    uint8_t warn_unused_macros;
    uint8_t c99_mode;
    uint8_t strict_std;
    uint8_t pedantic;
    uint8_t preprocessed_input;
    uint8_t debug_log;
    uint8_t track_macro_expansion;  // 0-2
    uint8_t named_operators;
    uint8_t warn_named_operators;
    uint8_t traditional;
    uint8_t user_literals;
    uint8_t warn_literal_suffix;
    uint8_t ext_numeric_suffixes;
    uint8_t c11_ucn_ranges;
    uint8_t binary_constants;
    uint8_t digit_separators;
    uint8_t decimal_float_constants;
    uint8_t va_opt;
    uint8_t scope_token;
    const char *narrow_charset;
    const char *wide_charset;  // null: chosen by wchar_precision
    const char *input_charset;
    int normalize_level;  // worst level accepted without a warning
    bool warn_invalid_pch;
    bool restore_pch_deps;
    int8_t warn_c90_c99;  // -1: follow pedantic
    int8_t warn_c11_c2x;  // -1: follow pedantic
    bool warn_cxx11;
    int deps_style;  // 0 none, 1 user headers, 2 all headers
    bool deps_missing_generated;
    bool deps_phony_targets;
    bool deps_skip_main;
    bool deps_need_output;
    uint32_t precision;
    uint32_t char_precision;
    uint32_t int_precision;
    uint32_t wchar_precision;
    bool unsigned_char;
    bool unsigned_wchar;
    bool big_endian;
    uint8_t stdc_zero_in_system_headers;
    bool directives_only;
    bool canonical_system_headers;
    uint32_t max_include_depth;  // at most CPP_INCLUDE_DEPTH_CAP
    // The replacement text the macro expansions of one logical line may push
    // in traditional mode, in bytes; past it the line expands no further.
    size_t max_line_expansion;
    // The tokens one outermost macro expansion may hand on as its result
    // (it may hold a few times as many at once); past either bound it
    // stops with an error.
    uint32_t max_expansion_tokens;
};

// The deepest include nesting a client may ask for: each level keeps a
// file's buffer and line maps, and a message inside lists every level, so
// time and memory grow with it.
constexpr uint32_t CPP_INCLUDE_DEPTH_CAP = 10000;

}  // namespace orv
