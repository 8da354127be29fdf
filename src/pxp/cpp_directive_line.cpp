// #line and the line markers of preprocessed input.

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_directive_handlers.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_literal.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "support/paths.h"

namespace orv {

// The value of a NUMBER token of decimal digits; false for anything else.
// *FITS is false when the value does not fit the line type (int).
static bool read_line_number(const lexed_token *token, uint32_t *value, bool *fits)
{
    // Only decimal digits are accepted, so a token such as 0x10 or 12u returns false.
    if (token->kind != TOKEN_NUMBER)
        return false;
    uint32_t number = 0;
    *fits = true;
    for (uint32_t i = 0; i < token->value.literal.length; i++) {
        unsigned char c = token->value.literal.text[i];
        if (c < '0' || c > '9')
            return false;
        // The test avoids overflow: number * 10 + digit stays at or below LINE_NUMBER_MAX exactly
        // when number <= (LINE_NUMBER_MAX - digit) / 10. Once *fits is false nothing sets it true
        // again, and the remaining digits are still checked.
        if (number > (uint32_t(LINE_NUMBER_MAX) - uint32_t(c - '0')) / 10)
            *fits = false;
        else
            number = number * 10 + uint32_t(c - '0');
    }
    *value = number;
    return true;
}

// Reads the file name operand after the line number: a STRING becomes *NAME
// (kept by the line table, which holds on to it). The token read.
static const lexed_token *read_file_name(cpp_session *reader, const char **name)
{
    // Any token other than a string is returned as it is, with *name left untouched, so the caller
    // keeps its default name.
    const lexed_token *token = next_real_token(reader);
    if (token->kind != TOKEN_STRING)
        return token;
    // A plain string without escapes is the name between its quotes.
    const unsigned char *text = token->value.literal.text;
    size_t length = token->value.literal.length;
    // The fast path takes only a plain "..." string with no backslash. A prefixed string, or one
    // with escapes, is decoded first.
    if (text[0] == '"' && memchr(text, '\\', length) == nullptr) {
        *name = linemap_file_name(reader->line_table, reinterpret_cast<const char *>(text) + 1,
                                  length - 2);
        return token;
    }
    cpp_string from = {text, length};
    cpp_string out;
    // If decoding fails, *name keeps the caller's value.
    if (cpp_decode_string_untranslated(reader, &from, 1, &out)) {
        // The interpreted string counts its terminating NUL.
        *name = linemap_file_name(reader->line_table, reinterpret_cast<const char *>(out.text),
                                  out.length - 1);
        // The decoded buffer is freed once linemap_file_name has taken the name.
        free(const_cast<unsigned char *>(out.text));
    }
    return token;
}

// The most recently added file map, which the line table is assumed to have at least one of.
static const file_line_map *last_file_map(const cpp_session *reader)
{
    const linemap_table *table = reader->line_table;
    return &table->file_maps[table->file_maps_used - 1];
}

void directive_line(cpp_session *reader)
{
    const cpp_settings &s = reader->settings;
    // The current file's name and system level are the defaults, so #line N with no file name
    // keeps both.
    const file_line_map *map = last_file_map(reader);
    const char *name = map->file;
    unsigned system_level = map->sysp;
    // These are the #line limits of the C standards: 2147483647 under C99, 32767 before it.
    uint32_t largest = s.c99_mode ? 2147483647u : 32767u;

    const lexed_token *token = next_real_token(reader);
    uint32_t line;
    bool fits;
    if (!read_line_number(token, &line, &fits)) {
        if (token->kind == TOKEN_EOF)
            cpp_report(reader, CPP_DL_ERROR, "unexpected end of file after #line");
        else
            cpp_report(reader, CPP_DL_ERROR, "\"%s\" after #line is not a positive integer",
                       token_text_of(reader, token));
        return;
    }
    // A number the line type cannot hold is not applied.
    if (!fits) {
        cpp_report(reader, CPP_DL_ERROR, "line number out of range");
        return;
    }
    if (s.pedantic && (line == 0 || line > largest))
        cpp_report(reader, CPP_DL_PEDWARN, "line number out of range");

    // Only a string operand changes name; the end of the line (EOF) keeps the default.
    token = read_file_name(reader, &name);
    if (token->kind == TOKEN_STRING) {
        // After the file name, one more token is checked, with macro expansion.
        check_end_of_directive(reader, true, CPP_W_NONE);
    } else if (token->kind != TOKEN_EOF) {
        cpp_report(reader, CPP_DL_ERROR, "\"%s\" is not a valid filename",
                   token_text_of(reader, token));
        return;
    }
    skip_rest_of_line(reader);
    // LC_RENAME_VERBATIM renames the current position without entering or leaving a file.
    cpp_notify_file_change(reader, LC_RENAME_VERBATIM, name, int(line), system_level);
    reader->line_table->saw_line_directive = true;
}

// The next flag of a line marker, or 0 (an invalid one is reported).
static unsigned read_flag(cpp_session *reader, unsigned last)
{
    // Flags are lexed without expansion.
    const lexed_token *token = _cpp_lex_token(reader);
    if (token->kind == TOKEN_NUMBER && token->value.literal.length == 1) {
        unsigned flag = token->value.literal.text[0] - '0';
        // Flags must rise strictly and be at most 4; 2 may only come first and 4 only right after
        // 3. "1 3 4" is read as 1, then 3 (last 1), then 4 (last 3), while in "1 2" the 2 is
        // rejected because last is 1. A 0, or a non-digit (which wraps to a large unsigned value),
        // fails too.
        if (flag > last && flag <= 4 && (flag != 4 || last == 3) && (flag != 2 || last == 0))
            return flag;
    }
    // Reaching the end of the line ends the flags with 0 and no report.
    if (token->kind != TOKEN_EOF)
        cpp_report(reader, CPP_DL_ERROR, "invalid flag \"%s\" in line directive",
                   token_text_of(reader, token));
    return 0;
}

void directive_linemarker(cpp_session *reader)
{
    const file_line_map *map = last_file_map(reader);
    const char *name = map->file;
    unsigned system_level = map->sysp;
    int reason = LC_RENAME_VERBATIM;

    // dispatch_directive lexed the number as the directive's name; backing up one token makes it
    // the first token read here.
    _cpp_backup_tokens(reader, 1);
    const lexed_token *token = next_real_token(reader);
    uint32_t line;
    bool fits;
    if (!read_line_number(token, &line, &fits)) {
        cpp_report(reader, CPP_DL_ERROR, "\"%s\" after # is not a positive integer",
                   token_text_of(reader, token));
        return;
    }
    if (!fits) {
        cpp_report(reader, CPP_DL_ERROR, "line number out of range");
        return;
    }

    token = read_file_name(reader, &name);
    if (token->kind == TOKEN_STRING) {
        // A marker with a file name resets the system level, and only flags 3 or 4 set it again.
        system_level = 0;
        unsigned flag = read_flag(reader, 0);
        if (flag == 1) {
            reason = LC_ENTER;
            // Flag 1 enters a file: the name is recorded as included and another flag may follow.
            cpp_note_fake_include(reader, name);
            flag = read_flag(reader, flag);
        } else if (flag == 2) {
            reason = LC_LEAVE;
            flag = read_flag(reader, flag);
        }
        if (flag == 3) {
            system_level = 1;
            if (read_flag(reader, flag) == 4)
                system_level = 2;
        }
        // The current buffer takes the marker's system level.
        reader->buffer->system_level = uint8_t(system_level);
        check_end_of_directive(reader, false, CPP_W_NONE);
    } else if (token->kind != TOKEN_EOF) {
        cpp_report(reader, CPP_DL_ERROR, "\"%s\" is not a valid filename",
                   token_text_of(reader, token));
        return;
    }

    skip_rest_of_line(reader);
    if (reason == LC_LEAVE) {
        // A marker leaves only a file that a marker entered, never the file
        // it is read from.
        const file_line_map *includer = linemap_includer_map(reader->line_table, map);
        // The leave is refused when there is no including map, when the line table is no deeper
        // than where this buffer was entered, or when a given name differs from the includer's
        // file.
        if (includer == nullptr ||
            reader->line_table->include_depth <= reader->buffer->entry_depth ||
            (name[0] != 0 && !path_equal(includer->file, name))) {
            cpp_report(reader, CPP_DL_WARNING,
                       "file \"%s\" linemarker ignored due to incorrect nesting", name);
            return;
        }
        // An empty name on a leave means the file being returned to.
        if (name[0] == 0)
            name = includer->file;
    }
    reader->line_table->top_location--;
    cpp_notify_file_change(reader, reason, name, int(line), system_level);
    reader->line_table->saw_line_directive = true;
}

}  // namespace orv
