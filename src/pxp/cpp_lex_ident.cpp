// Identifiers, numbers and literals.

#include "pxp/cpp_lex_ident.h"

#include <cstring>

#include "pxp/cpp_directives.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_reader_internal.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_ucn.h"
#include "support/chartab.h"
#include "support/xalloc.h"

namespace orv {

bool continues_identifier(cpp_session *reader, bool at_start, normalization_state *state)
{
    source_buffer *buffer = reader->buffer;
    const cpp_settings &s = reader->settings;
    if (*buffer->cursor == '$') {
        if (!s.dollars_in_identifiers)
            return false;
        buffer->cursor++;
        if (s.warn_dollars && !reader->state.skipping) {
            reader->settings.warn_dollars = 0;
            cpp_report(reader, CPP_DL_PEDWARN, "'$' in identifier or number");
        }
        return true;
    }
    if (!s.ucn_identifiers)
        return false;
    int position = at_start ? UCN_IDENT_START : UCN_IDENT_INSIDE;
    uint32_t code_point;
    if (*buffer->cursor >= 0xC0)
        return check_utf8_identifier_char(reader, &buffer->cursor, buffer->limit, position, state,
                                          &code_point);
    if (buffer->cursor[0] == '\\' && (buffer->cursor[1] == 'u' || buffer->cursor[1] == 'U')) {
        buffer->cursor += 2;
        if (_cpp_valid_ucn(reader, &buffer->cursor, buffer->limit, position, state, &code_point,
                           nullptr, nullptr))
            return true;
        buffer->cursor -= 2;
    }
    return false;
}

// Whether C may start what continues_identifier takes: without one of
// these it answers false at once.
static bool may_continue_identifier(unsigned char c)
{
    return c == '$' || c >= 0xC0 || c == '\\';
}

// The messages of diagnose_identifier.
static void report_identifier_use(cpp_session *reader, ident_node *node)
{
    if ((node->flags & IDENT_POISONED) && !reader->state.poisoned_ok)
        cpp_report(reader, CPP_DL_ERROR, "attempt to use poisoned \"%s\"", node->text);
    if (node == reader->spec_va_args && !reader->state.va_args_ok)
        cpp_report(reader, CPP_DL_PEDWARN,
                   reader->settings.cxx_mode
                       ? "__VA_ARGS__ can only appear in the expansion of a C++11 variadic macro"
                       : "__VA_ARGS__ can only appear in the expansion of a C99 variadic macro");
    if (node == reader->spec_va_opt)
        check_va_opt_use(reader);
    if (node->flags & IDENT_WARN_NAMED_OPERATOR)
        cpp_report_warning(reader, CPP_W_CXX_OPERATOR_NAMES,
                           "identifier \"%s\" is a special operator name in C++", node->text);
}

// The messages an identifier flagged for them gets when it is lexed.
static void diagnose_identifier(cpp_session *reader, ident_node *node)
{
    if ((node->flags & IDENT_DIAGNOSE_WHEN_LEXED) && !reader->state.skipping) [[unlikely]]
        report_identifier_use(reader, node);
}

ident_node *lex_identifier_token(cpp_session *reader, const unsigned char *base, bool extended,
                                 normalization_state *state, ident_node **spelling)
{
    source_buffer *buffer = reader->buffer;
    const unsigned char *cur = buffer->cursor;
    ident_node *node;
    if (!extended) {
        uint32_t h = uint32_t(*base) - 113;
        while (char_is_ident_char(*cur))
            h = h * 67 + uint32_t(*cur++) - 113;
        buffer->cursor = cur;
        // A combining mark after the name is checked against its last
        // character.
        state->previous = cur[-1];
        state->previous_class = 0;
        if (!may_continue_identifier(*cur) || !continues_identifier(reader, false, state)) {
            size_t length = size_t(cur - base);
            node = ident_table_lookup_hashed(reader->idents, reinterpret_cast<const char *>(base),
                                             length, h + uint32_t(length), true);
            *spelling = node;
            diagnose_identifier(reader, node);
            return node;
        }
    }
    do {
        while (char_is_ident_char(*buffer->cursor)) {
            state->previous = *buffer->cursor++;
            state->previous_class = 0;
        }
    } while (continues_identifier(reader, false, state));
    size_t length = size_t(buffer->cursor - base);
    node = cpp_spell_identifier_in_source_charset(reader, base, length);
    *spelling = cpp_find_identifier(reader, reinterpret_cast<const char *>(base), length);
    diagnose_identifier(reader, node);
    return node;
}

ident_node *lex_identifier_from_text(cpp_session *reader, const unsigned char *text)
{
    const unsigned char *end = text + 1;
    while (char_is_ident_char(*end))
        end++;
    ident_node *node =
        cpp_find_identifier(reader, reinterpret_cast<const char *>(text), size_t(end - text));
    diagnose_identifier(reader, node);
    return node;
}

void check_va_opt_use(cpp_session *reader)
{
    if (reader->settings.pedantic && !reader->settings.va_opt) {
        if (reader->buffer == nullptr || reader->buffer->system_level == 0)
            cpp_report(reader, CPP_DL_PEDWARN, "__VA_OPT__ is not available until C++2a");
    } else if (!reader->state.va_args_ok) {
        cpp_report(reader, CPP_DL_PEDWARN,
                   "__VA_OPT__ can only appear in the expansion of a C++2a variadic macro");
    }
}

void report_token_normalization(cpp_session *reader, const lexed_token *token,
                                const normalization_state *state)
{
    size_t bound = token_spelling_bound(token);
    unsigned char *text =
        static_cast<unsigned char *>(hold_block(reader->held, malloc_or_exit(bound + 1)));
    size_t length = size_t(spell_token_into(reader, token, text, false) - text);
    cpp_report_warning_with_line(reader, CPP_W_NORMALIZE, token->location, 0,
                                 state->level == NF_LEVEL_C ? "`%.*s' is not in NFKC"
                                                            : "`%.*s' is not in NFC",
                                 int(length), text);
    drop_held_block(reader->held, text);
}

void lex_number_token(cpp_session *reader, lexed_token *token, const unsigned char *base,
                      normalization_state *state)
{
    source_buffer *buffer = reader->buffer;
    const cpp_settings &s = reader->settings;
    for (;;) {
        const unsigned char *cur = buffer->cursor;
        for (;; cur++) {
            unsigned char c = *cur;
            bool sign_after_exponent =
                (c == '+' || c == '-') && (cur[-1] == 'e' || cur[-1] == 'E' ||
                                           (s.ext_numbers && (cur[-1] == 'p' || cur[-1] == 'P')));
            if (!char_is_ident_char(c) && c != '.' && !(c == '\'' && s.digit_separators) &&
                !sign_after_exponent)
                break;
            state->previous = c;
            state->previous_class = 0;
        }
        while (cur - base > 1 && cur[-1] == '\'' && s.digit_separators)
            cur--;
        buffer->cursor = cur;
        if (!continues_identifier(reader, false, state))
            break;
    }
    make_literal_token(reader, token, base, size_t(buffer->cursor - base), TOKEN_NUMBER);
}

// Room for the spelling of a literal: a directive's tokens may go into a
// macro's definition, and keep theirs as long as the reader, but those of
// a #line or a line marker are used at once (the line table's copy of the
// file name is made from the string); the rest are handed out and live
// only as long as their tokens.
static unsigned char *literal_spelling_room(cpp_session *reader, size_t size)
{
    const directive_descriptor *directive = reader->directive;
    bool line_directive =
        directive == &directive_table[DIRECTIVE_LINE] || directive == &linemarker_directive;
    if ((reader->state.in_directive && !line_directive) || reader->state.in_deferred_pragma)
        return unaligned_pool_alloc(reader, size);
    return line_pool_alloc(reader, size);
}

void make_literal_token(cpp_session *reader, lexed_token *token, const unsigned char *text,
                        size_t length, token_kind kind)
{
    token->kind = kind;
    token->value.literal.length = uint32_t(length);
    // A discarded token keeps its text where it was read.
    if (lexing_discarded_token(reader)) {
        token->value.literal.text = text;
        return;
    }
    unsigned char *copy = literal_spelling_room(reader, length + 1);
    memcpy(copy, text, length);
    copy[length] = 0;
    token->value.literal.text = copy;
}

bool names_defined_macro(cpp_session *reader, const unsigned char *position)
{
    if (!char_is_ident_start(*position))
        return false;
    const unsigned char *end = position + 1;
    while (char_is_ident_char(*end))
        end++;
    const ident_node *node = ident_table_lookup(
        reader->idents, reinterpret_cast<const char *>(position), size_t(end - position), false);
    return node != nullptr && ident_is_macro(node);
}

// The literal kind of the prefix at BASE with a double (STRING) or single
// quote.
static token_kind literal_kind(const unsigned char *base, bool string)
{
    switch (base[0]) {
    case 'L':
        return string ? TOKEN_WSTRING : TOKEN_WCHAR;
    case 'U':
        return string ? TOKEN_STRING32 : TOKEN_CHAR32;
    case 'u':
        if (base[1] == '8')
            return string ? TOKEN_UTF8STRING : TOKEN_UTF8CHAR;
        return string ? TOKEN_STRING16 : TOKEN_CHAR16;
    default:
        return string ? TOKEN_STRING : TOKEN_CHAR;
    }
}

// The end of the identifier at P that a literal takes as its suffix (P
// when none starts there): letters, digits and '_', and universal
// character names and UTF-8 characters as an identifier takes them.
static const unsigned char *suffix_end(cpp_session *reader, const unsigned char *p)
{
    if (!char_is_ident_start(*p) && *p < 0xC0 && *p != '\\')
        return p;
    source_buffer *buffer = reader->buffer;
    const unsigned char *saved = buffer->cursor;
    const unsigned char *start = p;
    normalization_state state = {};
    for (;;) {
        while (char_is_ident_char(*p))
            p++;
        if (*p < 0xC0 && *p != '\\')
            break;
        buffer->cursor = p;
        if (!continues_identifier(reader, p == start, &state))
            break;
        p = buffer->cursor;
    }
    buffer->cursor = saved;
    return p;
}

// A literal's suffix at *CUR: a user-defined suffix, or the warnings about
// a macro glued to the literal. Returns the kind.
static token_kind take_literal_suffix(cpp_session *reader, const lexed_token *token,
                                      const unsigned char **cur, token_kind kind)
{
    const cpp_settings &s = reader->settings;
    const unsigned char *p = *cur;
    if (s.user_literals) {
        bool single_underscore = p[0] == '_' && p[1] != '_';
        if (!single_underscore && names_defined_macro(reader, p)) {
            if (s.warn_literal_suffix && !reader->state.skipping)
                cpp_report_warning_with_line(reader, CPP_W_LITERAL_SUFFIX, token->location, 0,
                                             "invalid suffix on literal; C++11 requires a space "
                                             "between literal and string macro");
        } else if (const unsigned char *end = suffix_end(reader, p); end != p) {
            kind = token_kind(kind >= TOKEN_STRING ? kind + 12 : kind + 13);
            p = end;
        }
    } else if (s.warn_cxx11 && names_defined_macro(reader, p) && !reader->state.skipping) {
        cpp_report_warning_with_line(reader, CPP_W_CXX11_COMPAT, token->location, 0,
                                     "C++11 requires a space between string literal and macro");
    }
    *cur = p;
    return kind;
}

// Whether C may stand in a raw string's delimiter.
static bool raw_delimiter_char(unsigned char c)
{
    return c >= '!' && c <= '~' && c != '$' && c != '(' && c != ')' && c != '@' && c != '\\' &&
           c != '`';
}

// Tracks the closing ")DELIMITER\"" of a raw string one character at a
// time: -1 outside a candidate, else the delimiter characters matched.
struct raw_close_matcher {
    const unsigned char *delimiter;
    size_t length;
    long matched;

    // True when C ends the literal.
    bool feed(unsigned char c)
    {
        if (matched >= 0) {
            if (size_t(matched) < length && c == delimiter[matched]) {
                matched++;
                return false;
            }
            if (size_t(matched) == length && c == '"')
                return true;
        }
        matched = c == ')' ? 0 : -1;
        return false;
    }
};

// The end of a raw string's delimiter, its '(', from DELIMITER; null after
// reporting an invalid delimiter. Line splicing and trigraph replacement
// are undone inside a raw string, its delimiter included: a
// backslash-new-line there stays a backslash, which no delimiter may hold,
// and a replaced trigraph stands for its three characters. SPELLED gets
// the delimiter as the source spells it, *LENGTH its characters.
static const unsigned char *raw_delimiter_end(cpp_session *reader, const lexed_token *token,
                                              const unsigned char *delimiter,
                                              unsigned char spelled[16], size_t *length)
{
    const line_note *note = &reader->buffer->notes[reader->buffer->current_note];
    size_t count = 0;
    for (const unsigned char *p = delimiter;; p++) {
        while (note->type != '\n' && note->position < p)
            note++;
        // The characters that the source has at P.
        unsigned char source[4] = {*p};
        size_t chars = 1;
        const line_note *at = note;
        if (at->type != '\n' && at->position == p && reader->settings.trigraphs &&
            trigraph_map[static_cast<unsigned char>(at->type)] != 0) {
            source[0] = source[1] = '?';
            source[2] = static_cast<unsigned char>(at->type);
            chars = 3;
            at++;
        }
        if (at->type != '\n' && at->position == p && (at->type == '\\' || at->type == ' ')) {
            // "??/" that spliced left its new-line; a backslash its own.
            if (chars == 3)
                source[chars++] = '\n';
            else
                source[0] = '\\';
        }
        for (size_t i = 0; i < chars; i++) {
            unsigned char c = source[i];
            const char *message = nullptr;
            if (count == 16 && c != '(')
                message = "raw string delimiter longer than 16 characters";
            else if (c == '(')
                return p;
            else if (c == '\n')
                message = "invalid new-line in raw string delimiter";
            else if (!raw_delimiter_char(c))
                message = "invalid character '%c' in raw string delimiter";
            if (message != nullptr) {
                cpp_report_with_line(reader, CPP_DL_ERROR, token->location,
                                     unsigned(p - reader->buffer->line_base + 1), message, c);
                return nullptr;
            }
            spelled[count++] = c;
            *length = count;
        }
    }
}

// A raw string being read: the text already taken goes to a chain of pool
// buffers, with the splices and trigraphs that line cleaning removed put
// back; the text from SAVED_FROM to POS is still in the buffer.
struct raw_string_scan {
    raw_close_matcher matcher;
    pool_buffer *first;
    pool_buffer *last;
    const unsigned char *saved_from;
    const unsigned char *pos;
};

// Moves the buffered text to the chain.
static void raw_save_text(cpp_session *reader, raw_string_scan *scan)
{
    pool_ring_append(reader, scan->saved_from, size_t(scan->pos - scan->saved_from), &scan->first,
                     &scan->last);
}

// Moves the buffered text to the chain, then the LENGTH bytes of TEXT,
// which cleaning removed; the buffered text starts again at the cursor.
static void raw_put_back(cpp_session *reader, raw_string_scan *scan, const unsigned char *text,
                         size_t length)
{
    raw_save_text(reader, scan);
    pool_ring_append(reader, text, length, &scan->first, &scan->last);
    for (size_t i = 0; i < length; i++)
        scan->matcher.feed(text[i]);
    scan->saved_from = scan->pos;
}

static void raw_put_back(cpp_session *reader, raw_string_scan *scan, const char *text)
{
    raw_put_back(reader, scan, reinterpret_cast<const unsigned char *>(text), strlen(text));
}

// Puts back the line end of the splice NOTE, after its backslash: the
// blanks that stood before the new-line, then the new-line.
static void raw_put_back_line_end(cpp_session *reader, raw_string_scan *scan, const line_note *note)
{
    if (note->type == ' ')
        raw_put_back(reader, scan, reader->buffer->blanks + note->blanks_start,
                     note->blanks_length);
    raw_put_back(reader, scan, "\n");
}

// Undoes the splices and replaced trigraphs noted at the cursor; true when
// the character there stands for a replaced trigraph, to be skipped.
static bool raw_undo_notes(cpp_session *reader, raw_string_scan *scan)
{
    source_buffer *buffer = reader->buffer;
    bool replaced_char = false;
    for (;;) {
        line_note *note = &buffer->notes[buffer->current_note];
        if (note->position != scan->pos || note->type == '\n')
            return replaced_char;
        buffer->current_note++;
        if (note->type == '\\' || note->type == ' ') {
            raw_put_back(reader, scan, "\\");
            raw_put_back_line_end(reader, scan, note);
            buffer->line_base = note->position;
            linemap_begin_next_line(reader->line_table, 0);
        } else if (note->type != 0) {
            int type = note->type;
            note->type = 0;
            if (!reader->settings.trigraphs)
                continue;
            char restored[4] = {'?', '?', char(type), 0};
            raw_put_back(reader, scan, restored);
            line_note *next = note + 1;
            if (type == '/' && next->position == scan->pos &&
                (next->type == '\\' || next->type == ' ')) {
                // "??/" that spliced: the next line's text is already here.
                buffer->current_note++;
                raw_put_back_line_end(reader, scan, next);
                buffer->line_base = scan->pos;
                linemap_begin_next_line(reader->line_table, 0);
            } else {
                scan->saved_from = scan->pos + 1;
                replaced_char = true;
            }
        }
    }
}

// The outcome of a raw string's line end.
enum raw_line_end { RAW_NEXT_LINE, RAW_UNTERMINATED, RAW_END_OF_INPUT };

// Takes the new-line at the cursor into the literal and reads the next line.
static raw_line_end raw_take_line_end(cpp_session *reader, lexed_token *token,
                                      raw_string_scan *scan)
{
    source_buffer *buffer = reader->buffer;
    // The literal ends with its directive, and at the end of its file when
    // reading would go on in another buffer: arguments being collected, or
    // the file that included this one.
    bool leaves_buffer = buffer->next_line >= buffer->limit &&
                         (reader->state.parsing_args ||
                          (buffer->previous != nullptr && !(buffer->flags & BUFFER_RETURN_AT_END)));
    if (reader->state.in_directive || leaves_buffer) {
        cpp_report_with_line(reader, CPP_DL_ERROR, token->location, 0, "unterminated raw string");
        return RAW_UNTERMINATED;
    }
    scan->pos++;
    raw_save_text(reader, scan);
    scan->matcher.feed('\n');
    buffer->cursor = scan->pos;
    if (buffer->cursor < buffer->limit)
        linemap_begin_next_line(reader->line_table, 0);
    _cpp_process_line_notes(reader, true);
    buffer->flags |= BUFFER_NEEDS_NEW_LINE;
    if (!fetch_next_line(reader)) {
        location_t where = token->location;
        token->kind = TOKEN_EOF;
        token->location = reader->line_table->top_line_location;
        token->flags |= TF_LINE_START;
        release_pool_buffers(reader, scan->first);
        cpp_report_with_line(reader, CPP_DL_ERROR, where, 0, "unterminated raw string");
        return RAW_END_OF_INPUT;
    }
    scan->saved_from = scan->pos = reader->buffer->cursor;
    return RAW_NEXT_LINE;
}

// Makes TOKEN of KIND from the chain and the buffered text.
static void raw_finish_token(cpp_session *reader, lexed_token *token, const unsigned char *base,
                             raw_string_scan *scan, token_kind kind)
{
    if (scan->first == nullptr) {
        make_literal_token(reader, token, base, size_t(scan->pos - base), kind);
        return;
    }
    size_t length = size_t(scan->pos - scan->saved_from);
    for (const pool_buffer *b = scan->first; b != nullptr; b = b->next)
        length += size_t(b->cursor - b->base);
    unsigned char *text = literal_spelling_room(reader, length + 1);
    unsigned char *d = text;
    for (const pool_buffer *b = scan->first; b != nullptr; b = b->next) {
        memcpy(d, b->base, size_t(b->cursor - b->base));
        d += b->cursor - b->base;
    }
    memcpy(d, scan->saved_from, size_t(scan->pos - scan->saved_from));
    text[length] = 0;
    release_pool_buffers(reader, scan->first);
    token->kind = kind;
    token->value.literal.length = uint32_t(length);
    token->value.literal.text = text;
}

static void lex_raw_string(cpp_session *reader, lexed_token *token, const unsigned char *base,
                           const unsigned char *quote)
{
    source_buffer *buffer = reader->buffer;
    token_kind kind = literal_kind(base, true);
    const unsigned char *delimiter = quote + 1;
    unsigned char spelled[16];
    size_t length = 0;
    if (raw_delimiter_end(reader, token, delimiter, spelled, &length) == nullptr) {
        make_literal_token(reader, token, base, size_t(quote - base), TOKEN_OTHER);
        buffer->cursor = quote;
        return;
    }
    // Notes up to the quote are ordinary ones; the delimiter's are undone
    // as the body's are.
    buffer->cursor = quote;
    _cpp_process_line_notes(reader, false);

    raw_string_scan scan = {{spelled, length, -1}, nullptr, nullptr, base, delimiter};
    for (;;) {
        if (raw_undo_notes(reader, &scan)) {
            scan.pos++;
            continue;
        }
        unsigned char c = *scan.pos;
        if (c == '\n') {
            raw_line_end end = raw_take_line_end(reader, token, &scan);
            if (end == RAW_END_OF_INPUT)
                return;
            if (end == RAW_UNTERMINATED) {
                kind = TOKEN_OTHER;
                break;
            }
            continue;
        }
        scan.pos++;
        if (scan.matcher.feed(c))
            break;
    }
    if (kind != TOKEN_OTHER)
        kind = take_literal_suffix(reader, token, &scan.pos, kind);
    reader->buffer->cursor = scan.pos;
    raw_finish_token(reader, token, base, &scan, kind);
}

void lex_string_token(cpp_session *reader, lexed_token *token, const unsigned char *base)
{
    source_buffer *buffer = reader->buffer;
    const unsigned char *cur = base;
    unsigned char terminator = *cur++;
    if (terminator == 'L' || terminator == 'U' || terminator == 'u') {
        terminator = *cur++;
        if (base[0] == 'u' && terminator == '8')
            terminator = *cur++;
    }
    if (terminator == 'R') {
        lex_raw_string(reader, token, base, cur);
        return;
    }
    token_kind kind;
    if (terminator == '"') {
        kind = literal_kind(base, true);
    } else if (terminator == '\'') {
        kind = literal_kind(base, false);
    } else {
        terminator = '>';
        kind = TOKEN_HEADER_NAME;
    }

    bool saw_nul = false;
    for (;;) {
        unsigned char c = *cur++;
        if (c == '\\' && !reader->state.angled_headers && *cur != '\n') {
            cur++;
        } else if (c == terminator) {
            break;
        } else if (c == '\n') {
            cur--;
            if (terminator == '>') {
                token->kind = OP_LESS;
                buffer->cursor = base + 1;
                return;
            }
            kind = TOKEN_OTHER;
            break;
        } else if (c == 0) {
            saw_nul = true;
        }
    }
    if (saw_nul && !reader->state.skipping)
        cpp_report(reader, CPP_DL_WARNING, "null character(s) preserved in literal");
    if (kind == TOKEN_OTHER && reader->settings.language != CPP_LANG_ASM)
        cpp_report(reader, CPP_DL_PEDWARN, "missing terminating %c character", int(terminator));
    if (kind != TOKEN_OTHER && kind != TOKEN_HEADER_NAME)
        kind = take_literal_suffix(reader, token, &cur, kind);
    buffer->cursor = cur;
    make_literal_token(reader, token, base, size_t(cur - base), kind);
}

}  // namespace orv
