// Language settings.

#include "pxp/pxp.h"

#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_named_operators.h"
#include "pxp/cpp_session.h"

namespace orv {

// Each row is indexed by language code, with columns in the header's order. For example, row 1
// (C99 + extensions) sets c99_mode, ext_numbers, ucn_identifiers, digraphs, unicode_literals,
// raw_strings, va_opt and scope_token.
const uint8_t language_feature_table[CPP_LANGUAGE_COUNT][CPP_LANGUAGE_FEATURES] = {
    {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},  // 0 C89 + extensions
    {1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0},  // 1 C99 + extensions
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0},  // 2 C11 + extensions
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 0},  // 3 C17 + extensions
    {1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1},  // 4 C2X + extensions
    {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},  // 5 C89
    {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},  // 6 C94
    {1, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},  // 7 C99
    {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},  // 8 C11
    {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},  // 9 C17
    {1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 1},  // 10 C2X
    {0, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0},  // 11 C++98 + extensions
    {0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0},  // 12 C++98
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0},  // 13 C++11 + extensions
    {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1, 0},  // 14 C++11
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 0},  // 15 C++14 + extensions
    {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0},  // 16 C++14
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0},  // 17 C++17 + extensions
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0},  // 18 C++17
    {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0},  // 19 C++2A + extensions
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0},  // 20 C++2A
    {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // 21 assembler
};

void cpp_select_language(cpp_session *reader, int language)
{
    cpp_settings &s = reader->settings;
    // LANGUAGE is used as a row index unchecked; it must lie in 0 to 21.
    const uint8_t *row = language_feature_table[language];
    s.language = language;
    // This order must match the table's columns; reordering one without the other would mix up
    // every feature.
    uint8_t *fields[CPP_LANGUAGE_FEATURES] = {
        &s.c99_mode,
        &s.cxx_mode,
        &s.ext_numbers,
        &s.ucn_identifiers,
        &s.c11_ucn_ranges,
        &s.strict_std,
        &s.digraphs,
        &s.unicode_literals,
        &s.raw_strings,
        &s.user_literals,
        &s.binary_constants,
        &s.digit_separators,
        &s.trigraphs,
        &s.utf8_char_literals,
        &s.va_opt,
        &s.scope_token,
        &s.decimal_float_constants,
    };
    // Every column is copied, so earlier values of these 17 settings are lost. cpp_apply_settings
    // must run after this to derive the settings that depend on them.
    for (int i = 0; i < CPP_LANGUAGE_FEATURES; i++)
        *fields[i] = row[i];
}

void cpp_apply_settings(cpp_session *reader)
{
    cpp_settings &s = reader->settings;
    if (s.cxx_mode)
        s.warn_traditional = 0;
    // Already preprocessed input is not expanded again unless only directives are handled, and it
    // is never treated as traditional.
    if (s.preprocessed_input) {
        if (!s.directives_only)
            reader->state.prevent_expansion = 1;
        s.traditional = 0;
    }
    // The value 2 leaves the choice to the language: it warns only when trigraphs are not
    // converted. For example, trigraphs 1 gives warn_trigraphs 0.
    if (s.warn_trigraphs == 2)
        s.warn_trigraphs = !s.trigraphs;
    // This comes after the resolution of 2, so traditional mode always ends with both settings
    // off.
    if (s.traditional) {
        s.trigraphs = 0;
        s.warn_trigraphs = 0;
    }
    uint8_t marks = 0;
    if (s.cxx_mode && s.named_operators)
        marks |= IDENT_NAMED_OPERATOR;
    if (s.warn_named_operators)
        marks |= IDENT_DIAGNOSE_WHEN_LEXED | IDENT_WARN_NAMED_OPERATOR;
    // With no marks, the operator names are neither entered nor changed.
    if (marks == 0)
        return;
    for (const named_operator &op : named_operator_table) {
        ident_node *node = ident_table_lookup(reader->idents, op.name, op.length, true);
        // OR keeps flags the node already has. directive_or_operator becomes the token kind the
        // lexer gives the name when IDENT_NAMED_OPERATOR is set.
        node->flags |= marks;
        node->is_directive = 0;
        node->directive_or_operator = op.kind;
    }
}

}  // namespace orv
