// Language settings: the feature row of each language code, and settling
// the settings the client has filled before any input is read.
#pragma once

#include <cstdint>

namespace orv {

struct cpp_session;

constexpr int CPP_LANGUAGE_COUNT = 22;
constexpr int CPP_LANGUAGE_FEATURES = 17;

// One row per language code: c99_mode, cxx_mode, ext_numbers,
// ucn_identifiers, c11_ucn_ranges, strict_std, digraphs, unicode_literals,
// raw_strings, user_literals, binary_constants, digit_separators,
// trigraphs, utf8_char_literals, va_opt, scope_token,
// decimal_float_constants.
extern const uint8_t language_feature_table[CPP_LANGUAGE_COUNT][CPP_LANGUAGE_FEATURES];

// Stores LANGUAGE and copies its row into the settings.
void cpp_select_language(cpp_session *reader, int language);
// Settles the settings that depend on each other and marks the C++ named
// operators in the identifier table; called once, before any input.
void cpp_apply_settings(cpp_session *reader);

}  // namespace orv
