// The direct lexer: line cleaning, line notes, comments and punctuators.

#include "pxp/cpp_lex.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/mapped_files.h"
#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_lex_ident.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_reader_internal.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_ucn.h"
#include "support/assertion.h"
#include "support/chartab.h"
#include "support/xalloc.h"

namespace orv {

// The lexer writes cleaned lines over the buffer's own text.
static unsigned char *writable(const unsigned char *p)
{
    return const_cast<unsigned char *>(p);
}

// Starts the line after the current one in the line table.
static void advance_line(cpp_session *reader, unsigned column_hint)
{
    linemap_begin_next_line(reader->line_table, column_hint);
}

// The high bit of each byte of WORD that equals the byte of REPEATED (that
// byte eight times): exact for the lowest such byte; a borrow may set the
// bits of bytes above it.
static uint64_t bytes_equal(uint64_t word, uint64_t repeated)
{
    uint64_t x = word ^ repeated;
    return (x - 0x0101010101010101u) & ~x & 0x8080808080808080u;
}

const unsigned char *scan_line_by_words(const unsigned char *position, const unsigned char *end)
{
    auto is_target = [](unsigned char c) {
        return c == '\n' || c == '\r' || c == '\\' || c == '?';
    };
    constexpr uint64_t every_byte = 0x0101010101010101u;
    const unsigned char *p = position;
    // Eight bytes at a time while they lie within the buffer, then the bytes
    // left.
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, 8);
        uint64_t found = bytes_equal(word, '\n' * every_byte) |
                         bytes_equal(word, '\r' * every_byte) |
                         bytes_equal(word, '\\' * every_byte) | bytes_equal(word, '?' * every_byte);
        if (found != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(found) / 8;
            while (!is_target(*p))
                p++;
            return p;
        }
        p += 8;
    }
    while (p < end && !is_target(*p))
        p++;
    return p;
}

#if defined(__SSE2__)
const unsigned char *scan_line_by_vectors(const unsigned char *position, const unsigned char *end)
{
    const __m128i newline = _mm_set1_epi8('\n'), carriage_return = _mm_set1_epi8('\r');
    const __m128i backslash = _mm_set1_epi8('\\'), question = _mm_set1_epi8('?');
    const unsigned char *p = position;
    // Sixteen bytes at a time while they lie within the buffer, then the
    // word scan for the rest.
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i found = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriage_return)),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, backslash), _mm_cmpeq_epi8(bytes, question)));
        unsigned mask = unsigned(_mm_movemask_epi8(found));
        if (mask != 0)
            return p + std::countr_zero(mask);
        p += 16;
    }
    return scan_line_by_words(p, end);
}

line_scan_fn line_scan_routine = scan_line_by_vectors;
#else
line_scan_fn line_scan_routine = scan_line_by_words;
#endif

void add_line_note(source_buffer *buffer, const unsigned char *position, int type)
{
    if (buffer->notes_used == buffer->notes_allocated) {
        buffer->notes_allocated = buffer->notes_used * 2 + 200;
        buffer->notes = static_cast<line_note *>(
            realloc_or_exit(buffer->notes, buffer->notes_allocated * sizeof(line_note)));
    }
    buffer->notes[buffer->notes_used++] = {position, type, 0, 0};
}

// Notes the splice of the backslash at BACKSLASH and the new-line at
// NEWLINE: '\\', or ' ' when blanks stand between them, which are kept
// (cleaning the rest of the line overwrites them).
static void note_splice(source_buffer *buffer, const unsigned char *backslash,
                        const unsigned char *newline)
{
    uint32_t length = uint32_t(newline - backslash - 1);
    if (length == 0) {
        add_line_note(buffer, backslash, '\\');
        return;
    }
    if (buffer->blanks_allocated - buffer->blanks_used < length) {
        buffer->blanks_allocated = (buffer->blanks_used + length) * 2;
        buffer->blanks =
            static_cast<unsigned char *>(realloc_or_exit(buffer->blanks, buffer->blanks_allocated));
    }
    memcpy(buffer->blanks + buffer->blanks_used, backslash + 1, length);
    add_line_note(buffer, backslash, ' ');
    line_note *note = &buffer->notes[buffer->notes_used - 1];
    note->blanks_start = buffer->blanks_used;
    note->blanks_length = length;
    buffer->blanks_used += length;
}

// Whether the line end at D (the last byte written) is escaped: preceded,
// after horizontal white space that stays within the line, by a backslash.
// Then notes the splice and returns the backslash's position.
static unsigned char *escaped_newline(source_buffer *buffer, unsigned char *d)
{
    unsigned char *p = d;
    while (p != buffer->next_line && char_is_nvspace(p[-1]))
        p--;
    if (p == buffer->next_line || p[-1] != '\\')
        return nullptr;
    note_splice(buffer, p - 1, d);
    return p - 1;
}

// A mapped file's text is given up behind the reader in steps of this many
// bytes.
constexpr ptrdiff_t READ_TEXT_RELEASE_STEP = ptrdiff_t(1) << 22;

// Gives up the pages of a mapped file's text that lie before the line about
// to be cleaned, once a step's worth of them has been read, so that a large
// file is not held whole: anything that reads them again (a comment's text
// joined over lines) reads the file's bytes again, the same as long as
// cleaning has written over none of the text.
static void release_read_text(source_buffer *buffer)
{
    const unsigned char *from = buffer->released != nullptr ? buffer->released : buffer->start;
    if (buffer->next_line - from < READ_TEXT_RELEASE_STEP ||
        (buffer->flags & BUFFER_TEXT_WRITTEN) || buffer->file == nullptr)
        return;
    // Text that is not a mapping of its file (a copy) is kept.
    moxit_release_mapped_pages(from, buffer->next_line);
    buffer->released = buffer->next_line;
}

// Ends the buffer at the line just cleaned when pages of its mapped file
// went missing while the line was read (another program cut the file
// short): a fatal error names the file, and the rest of the text, which is
// no longer the file's, is not read.
static void stop_at_missing_pages(cpp_session *reader, source_buffer *buffer, unsigned char *end)
{
    if (!cpp_buffer_text_changed(reader, buffer))
        return;
    *end = '\n';
    buffer->cursor = buffer->line_base = end;
    buffer->current_note = buffer->notes_used = 0;
    add_line_note(buffer, end + 1, '\n');
    buffer->next_line = buffer->limit;
}

void clean_physical_line(cpp_session *reader)
{
    source_buffer *buffer = reader->buffer;
    const unsigned char *limit = buffer->limit;
    release_read_text(buffer);
    buffer->current_note = buffer->notes_used = buffer->blanks_used = 0;
    buffer->cursor = buffer->line_base = buffer->next_line;
    buffer->flags &= ~BUFFER_NEEDS_NEW_LINE;
    const unsigned char *s = buffer->next_line;
    unsigned char *d;

    if (buffer->flags & BUFFER_ALREADY_PROCESSED) {
        while (s < limit && *s != '\n' && *s != '\r')
            s++;
        d = writable(s);
        if (s < limit && *s == '\r' && s[1] == '\n')
            s++;
        goto done;
    }

    {
        // Fast path: nothing is copied unless a splice or a replaced
        // trigraph forces it.
        const unsigned char *backslash = nullptr;
        for (;;) {
            s = line_scan_routine(s, limit);
            if (s >= limit) {
                d = writable(limit);
                s = limit;
                goto done;
            }
            unsigned char c = *s;
            if (c == '\\') {
                backslash = s++;
            } else if (c == '?') {
                if (limit - s > 2 && s[1] == '?' && trigraph_map[s[2]] != 0) {
                    add_line_note(buffer, s, s[2]);
                    if (reader->settings.trigraphs) {
                        d = writable(s);
                        *d = trigraph_map[s[2]];
                        s += 2;
                        goto slow_path;
                    }
                }
                s++;
            } else {
                break;
            }
        }
        d = writable(s);
        if (*s == '\r' && s[1] == '\n') {
            s++;
            if (s == limit)
                goto done;
        }
        if (backslash == nullptr)
            goto done;
        unsigned char *p = d;
        while (char_is_nvspace(p[-1]) && p - 1 != backslash)
            p--;
        if (p - 1 != backslash)
            goto done;
        note_splice(buffer, p - 1, d);
        d = p - 2;
        buffer->next_line = p - 1;
    }

slow_path:
    buffer->flags |= BUFFER_TEXT_WRITTEN;
    // D is the last byte written, S the last byte read.
    for (;;) {
        if (s == limit)
            break;
        unsigned char c = *++s;
        *++d = c;
        if (c == '\n' || c == '\r') {
            if (c == '\r' && s != limit && s[1] == '\n')
                s++;
            if (s == limit)
                break;
            unsigned char *backslash = escaped_newline(buffer, d);
            if (backslash == nullptr)
                break;
            d = backslash - 1;
            buffer->next_line = backslash;
        } else if (c == '?' && limit - s > 2 && s[1] == '?' && trigraph_map[s[2]] != 0) {
            add_line_note(buffer, d, s[2]);
            if (reader->settings.trigraphs) {
                *d = trigraph_map[s[2]];
                s += 2;
            }
        }
    }

done:
    if (*d != '\n') {
        *d = '\n';
        buffer->flags |= BUFFER_TEXT_WRITTEN;
    }
    add_line_note(buffer, d + 1, '\n');
    buffer->next_line = s + 1;
    if (moxit_take_missing_page_note())
        stop_at_missing_pages(reader, buffer, d);
}

// Whether the "??/" of NOTE formed an escaped new-line, so that a comment
// is continued by it.
static bool trigraph_continues_comment(cpp_session *reader, const line_note *note)
{
    if (note->type != '/')
        return false;
    if (reader->settings.trigraphs)
        return note[1].position == note->position;
    const unsigned char *p = note->position + 3;
    while (char_is_nvspace(*p))
        p++;
    return *p == '\n' && p < note[1].position;
}

void _cpp_process_line_notes(cpp_session *reader, bool in_comment)
{
    source_buffer *buffer = reader->buffer;
    for (;;) {
        line_note *note = &buffer->notes[buffer->current_note];
        // The sentinel after the line's end is never handled.
        if (note->position > buffer->cursor || note->type == '\n')
            break;
        buffer->current_note++;
        unsigned column = unsigned(note->position + 1 - buffer->line_base);
        location_t line = reader->line_table->top_line_location;
        if (note->type == '\\' || note->type == ' ') {
            if (note->type == ' ' && !in_comment)
                cpp_report_with_line(reader, CPP_DL_WARNING, line, column,
                                     "backslash and newline separated by space");
            // Only a splice with nothing after it ends the file.
            if (buffer->next_line > buffer->limit && *note->position == '\n') {
                cpp_report_pedantic_with_line(reader, CPP_W_NONE, line, column,
                                              "backslash-newline at end of file");
                buffer->next_line = buffer->limit;
            }
            buffer->line_base = note->position;
            advance_line(reader, 0);
        } else if (trigraph_map[static_cast<unsigned char>(note->type)] != 0) {
            if (reader->settings.warn_trigraphs &&
                (!in_comment || trigraph_continues_comment(reader, note))) {
                if (reader->settings.trigraphs)
                    cpp_report_warning_with_line(
                        reader, CPP_W_TRIGRAPHS, line, column, "trigraph ??%c converted to %c",
                        note->type, int(trigraph_map[static_cast<unsigned char>(note->type)]));
                else
                    cpp_report_warning_with_line(reader, CPP_W_TRIGRAPHS, line, column,
                                                 "trigraph ??%c ignored, use -trigraphs to enable",
                                                 note->type);
            }
        } else if (note->type != 0) {
            report_failed_assertion("libpxp/lex", __LINE__, "_cpp_process_line_notes");
        }
    }
}

// Cleaning a line that held a backslash-newline or ended in "\r\n" leaves
// bytes of the old text between its new-line and the next line. Inside a
// block comment the cleaned line of LENGTH bytes at the cursor moves back
// to TO, right after the previous line's new-line, so that the comment's
// text is contiguous; its notes move with it.
static void join_comment_line(source_buffer *buffer, const unsigned char *to, unsigned length)
{
    size_t gap = size_t(buffer->cursor - to);
    if (gap == 0)
        return;
    memmove(writable(to), buffer->cursor, length + 1);
    buffer->flags |= BUFFER_TEXT_WRITTEN;
    buffer->cursor -= gap;
    buffer->line_base -= gap;
    for (uint32_t i = 0; i < buffer->notes_used; i++)
        buffer->notes[i].position -= gap;
}

// The first '/' or new-line from P: eight bytes at a time while they lie
// before LIMIT, whose byte is a new-line.
static const unsigned char *find_slash_or_new_line(const unsigned char *p,
                                                   const unsigned char *limit)
{
    constexpr uint64_t every_byte = 0x0101010101010101u;
    while (limit - p >= 8) {
        uint64_t word;
        memcpy(&word, p, 8);
        uint64_t found = bytes_equal(word, '/' * every_byte) | bytes_equal(word, '\n' * every_byte);
        if (found != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(found) / 8;
            break;
        }
        p += 8;
    }
    while (*p != '/' && *p != '\n')
        p++;
    return p;
}

bool skip_comment_block(cpp_session *reader)
{
    source_buffer *buffer = reader->buffer;
    const unsigned char *cur = buffer->cursor + 1;
    if (*cur == '/')
        cur++;
    for (;;) {
        cur = find_slash_or_new_line(cur, buffer->limit);
        unsigned char c = *cur++;
        if (c == '/') {
            if (cur[-2] == '*')
                break;
            if (reader->settings.warn_comment_nesting && cur[0] == '*' && cur[1] != '/') {
                buffer->cursor = cur;
                cpp_report_warning_with_line(
                    reader, CPP_W_COMMENTS, reader->line_table->top_line_location,
                    unsigned(cur - buffer->line_base), "\"/*\" within comment");
            }
        } else if (c == '\n') {
            buffer->cursor = cur - 1;
            // An overlaid buffer holds one logical line of traditional
            // text; a comment left open there ends with it rather than
            // running on into the file's next line.
            if (reader->overlaid_buffer == buffer)
                return true;
            _cpp_process_line_notes(reader, true);
            if (buffer->next_line >= buffer->limit)
                return true;
            clean_physical_line(reader);
            unsigned length = 0;
            while (buffer->cursor[length] != '\n')
                length++;
            join_comment_line(buffer, cur, length);
            advance_line(reader, length);
            cur = buffer->cursor;
        }
    }
    buffer->cursor = cur;
    _cpp_process_line_notes(reader, true);
    return false;
}

bool fetch_next_line(cpp_session *reader)
{
    if (reader->state.in_directive)
        return false;
    for (;;) {
        source_buffer *buffer = reader->buffer;
        if (buffer == nullptr)
            return false;
        if (!(buffer->flags & BUFFER_NEEDS_NEW_LINE))
            return true;
        if (buffer->next_line < buffer->limit) {
            clean_physical_line(reader);
            return true;
        }
        if (reader->state.parsing_args)
            return false;
        bool return_at_end = (buffer->flags & BUFFER_RETURN_AT_END) != 0;
        cpp_leave_buffer(reader);
        if (reader->buffer == nullptr || return_at_end)
            return false;
    }
}

const cpp_comment *cpp_comment_table(cpp_session *reader, int *count)
{
    *count = reader->comment_count;
    return reader->comments;
}

// Fall-through comments.

// How many bytes of WORD match at P (stopping at END), ignoring case.
static size_t match_ignoring_case(const unsigned char *p, const unsigned char *end,
                                  const char *word)
{
    size_t i = 0;
    while (word[i] != 0 && p + i < end &&
           char_to_lower(p[i]) == static_cast<unsigned char>(word[i]))
        i++;
    return i;
}

static bool fallthrough_anywhere(const unsigned char *p, const unsigned char *end)
{
    while (end - p >= 8) {
        if (match_ignoring_case(p, end, "fall") != 4) {
            p++;
            continue;
        }
        const unsigned char *q = p + 4;
        if (q < end && char_to_lower(*q) == 's')
            q++;
        while (q < end && (*q == ' ' || *q == '\t' || *q == '-'))
            q++;
        size_t matched = match_ignoring_case(q, end, "thr");
        if (matched == 3) {
            q += 3;
            if ((q < end && char_to_lower(*q) == 'u') || match_ignoring_case(q, end, "ough") == 4)
                return true;
            p = q + 1;
        } else {
            p = q + matched + 1;
        }
    }
    return false;
}

// Whether the exact text WORD is at *P; moves past it when so.
static bool take(const unsigned char **p, const unsigned char *end, const char *word)
{
    size_t length = strlen(word);
    if (size_t(end - *p) < length || memcmp(*p, word, length) != 0)
        return false;
    *p += length;
    return true;
}

static void skip_set(const unsigned char **p, const unsigned char *end, const char *set)
{
    while (*p < end && **p != 0 && strchr(set, **p) != nullptr)
        ++*p;
}

// The forms of the levels 3 and 4, matched against the whole comment.
static bool fallthrough_whole(const unsigned char *p, const unsigned char *end, int level)
{
    const unsigned char *start = p;
    if ((take(&p, end, "-fallthrough") || take(&p, end, "@fallthrough@")) && p == end)
        return true;
    p = start;
    if (take(&p, end, "lint -fallthrough")) {
        skip_set(&p, end, " \t");
        return p == end;
    }
    p = start;
    if (level == 4) {
        skip_set(&p, end, " \t");
        if (!take(&p, end, "FALLTHR") || !(take(&p, end, "U") || take(&p, end, "OUGH")))
            return false;
        skip_set(&p, end, " \t");
        return p == end;
    }
    skip_set(&p, end, " \t.!");
    // 'U' upper case only, 'l' lower case only, 'M' any case, 0 no word.
    char needs = 0;
    if (take(&p, end, "ELSE") || take(&p, end, "INTENTIONAL")) {
        if (p[-1] == 'L')
            take(&p, end, "LY");
        else
            take(&p, end, ",");
        needs = 'U';
        if (!take(&p, end, " "))
            return false;
    } else if (take(&p, end, "Else") || take(&p, end, "else")) {
        needs = p[-4] == 'E' ? 'M' : 'l';
        take(&p, end, ",");
        if (!take(&p, end, " "))
            return false;
    } else if (take(&p, end, "Intentional") || take(&p, end, "intentional")) {
        needs = p[-11] == 'I' ? 'M' : 'l';
        take(&p, end, "ly");
        if (!take(&p, end, " "))
            return false;
    }
    if (take(&p, end, "FALL")) {
        if (needs == 'l')
            return false;
        if (!take(&p, end, "S "))
            take(&p, end, " ") || take(&p, end, "-");
        if (!take(&p, end, "THR") || !(take(&p, end, "U") || take(&p, end, "OUGH")))
            return false;
    } else if (take(&p, end, "Fall") || take(&p, end, "fall")) {
        bool capital = p[-4] == 'F';
        if (capital ? needs != 0 && needs != 'M' : needs == 'U')
            return false;
        bool separated = take(&p, end, "s ") || take(&p, end, " ") || take(&p, end, "-");
        bool thr = take(&p, end, "thr") || (capital && separated && take(&p, end, "Thr"));
        if (!thr || !(take(&p, end, "u") || take(&p, end, "ough")))
            return false;
    } else {
        return false;
    }
    skip_set(&p, end, " \t.!");
    if (take(&p, end, "-"))
        while (p < end && *p != 0 && *p != '\r' && *p != '\n')
            p++;
    return p == end;
}

bool comment_marks_fallthrough(const unsigned char *text, size_t length, bool block, int level)
{
    const unsigned char *end = text + length;
    switch (level) {
    case 1:
        return true;
    case 2:
        return fallthrough_anywhere(text, end);
    case 3:
    case 4:
        // A block comment's closing "*/" is not part of its text (a comment
        // cut off by the end of the input has none).
        if (block && length >= 2 && end[-2] == '*' && end[-1] == '/')
            end -= 2;
        return fallthrough_whole(text, end, level);
    default:
        return false;
    }
}

// Comments as tokens and in the comment table.

// Enters the comment spelt TEXT (kept in the pool) in the comment table.
static void record_comment(cpp_session *reader, const unsigned char *text, location_t location)
{
    if (reader->comment_count == reader->comments_allocated) {
        reader->comments_allocated =
            reader->comments_allocated == 0 ? 256 : reader->comments_allocated * 2;
        reader->comments = static_cast<cpp_comment *>(realloc_or_exit(
            reader->comments, size_t(reader->comments_allocated) * sizeof(cpp_comment)));
    }
    reader->comments[reader->comment_count++] = {reinterpret_cast<const char *>(text), location};
}

// A COMMENT token for the comment at FROM (its '/') up to the cursor. A
// line comment inside a directive or a macro's arguments becomes a block
// comment, with every '/' touching a '*' inside it changed to '|'.
static void save_comment(cpp_session *reader, lexed_token *token, const unsigned char *from,
                         bool line_comment)
{
    size_t length = size_t(reader->buffer->cursor - from);
    bool rewrite = line_comment && (reader->state.in_directive || reader->state.parsing_args);
    size_t size = rewrite ? length + 2 : length;
    unsigned char *text = unaligned_pool_alloc(reader, size + 1);
    if (rewrite) {
        text[0] = '/';
        text[1] = '*';
        memcpy(text + 2, from + 2, length - 2);
        text[length] = '*';
        text[length + 1] = '/';
        for (size_t i = 2; i + 2 < size; i++)
            if (text[i] == '/' && (text[i - 1] == '*' || text[i + 1] == '*'))
                text[i] = '|';
    } else {
        memcpy(text, from, length);
    }
    text[size] = 0;
    token->kind = TOKEN_COMMENT;
    token->value.literal.length = uint32_t(size);
    token->value.literal.text = text;
    record_comment(reader, text, token->location);
}

// The messages about "//" comments in C90 modes; false when the "//" is not
// a comment there (then it is lexed as "/").
static bool line_comment_allowed(cpp_session *reader)
{
    source_buffer *buffer = reader->buffer;
    const cpp_settings &s = reader->settings;
    if (buffer->system_level != 0)
        return true;
    bool warned = (buffer->flags & BUFFER_WARNED_LINE_COMMENTS) != 0;
    bool attempted = false, emitted = false;
    if (s.language == CPP_LANG_GNUC89 && s.pedantic) {
        if (!warned) {
            attempted = true;
            emitted = cpp_report_pedantic(reader, CPP_W_NONE,
                                          "C++ style comments are not allowed in ISO C90");
        }
    } else if (s.warn_c90_c99 > 0 && !s.cxx_mode) {
        if (!warned) {
            attempted = true;
            emitted = cpp_report_warning(reader, CPP_W_C90_C99_COMPAT,
                                         "C++ style comments are incompatible with C90");
        }
    } else if (s.language == CPP_LANG_STDC89 || s.language == CPP_LANG_STDC94) {
        if (buffer->cursor[1] == '*' || reader->state.in_directive || reader->state.skipping)
            return false;
        if (!warned) {
            attempted = true;
            emitted =
                cpp_report(reader, CPP_DL_ERROR, "C++ style comments are not allowed in ISO C90");
        }
    }
    if (emitted)
        cpp_report(reader, CPP_DL_NOTE, "(this will be reported only once per input file)");
    if (attempted)
        buffer->flags |= BUFFER_WARNED_LINE_COMMENTS;
    return true;
}

// Skips a line comment up to its line's end; true when a backslash-newline
// continued it.
static bool skip_line_comment(cpp_session *reader)
{
    source_buffer *buffer = reader->buffer;
    location_t line = reader->line_table->top_line_location;
    while (*buffer->cursor != '\n')
        buffer->cursor++;
    _cpp_process_line_notes(reader, true);
    return line != reader->line_table->top_line_location;
}

// Skips a run of horizontal white space after its first character C.
static void skip_white_space(cpp_session *reader, unsigned char c)
{
    source_buffer *buffer = reader->buffer;
    bool saw_nul = false;
    for (;;) {
        if (c == 0) {
            saw_nul = true;
        } else if ((c == '\f' || c == '\v') && reader->state.in_directive &&
                   reader->settings.pedantic) {
            cpp_report_pedantic_with_line(reader, CPP_W_NONE, reader->line_table->top_line_location,
                                          unsigned(buffer->cursor - buffer->line_base),
                                          "%s in preprocessing directive",
                                          c == '\f' ? "form feed" : "vertical tab");
        }
        c = *buffer->cursor;
        if (!char_is_nvspace(c))
            break;
        buffer->cursor++;
    }
    // A mapped file cut short reads as zeros to the end of its last page.
    if (saw_nul && !cpp_buffer_text_changed(reader, buffer))
        cpp_report(reader, CPP_DL_WARNING, "null character(s) ignored");
}

// Passes the run of blanks (spaces and tabs) at the cursor when only the
// token after it could see where it began: the next character is not white
// space of another kind (a null character or a form feed is reported with
// the run's start), no line note lies within the run, and the column of
// that token fits the current line map, so that computing the run's own
// location would change nothing that computing the token's does not.
// False, with the cursor unmoved, otherwise.
static bool pass_blanks_unseen(cpp_session *reader, source_buffer *buffer)
{
    const unsigned char *p = buffer->cursor + 1;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == 0 || *p == '\f' || *p == '\v' || p >= buffer->notes[buffer->current_note].position)
        return false;
    if (reader->forced_token_location == 0 &&
        unsigned(p + 1 - buffer->line_base) >= reader->line_table->column_hint)
        return false;
    buffer->cursor = p;
    return true;
}

// Whether a literal starts at the prefix character C (the cursor just after
// it): "L", "u", "U", "u8" and the raw forms with "R" before a quote.
static bool literal_prefix_here(cpp_session *reader, unsigned char c)
{
    const cpp_settings &s = reader->settings;
    const unsigned char *p = reader->buffer->cursor;
    if (c == 'R')
        return *p == '"' && s.raw_strings;
    if (c != 'L' && !s.unicode_literals && !s.raw_strings)
        return false;
    if (*p == '"' || *p == '\'')
        return true;
    if (*p == 'R')
        return p[1] == '"' && s.raw_strings;
    if (c == 'u' && *p == '8') {
        if (p[1] == '"')
            return true;
        if (p[1] == '\'')
            return s.utf8_char_literals;
        return p[1] == 'R' && p[2] == '"' && s.raw_strings;
    }
    return false;
}

// Chooses between KIND and, when the cursor is on '=', its "=" form.
static token_kind with_equals(source_buffer *buffer, token_kind plain, token_kind equals)
{
    if (*buffer->cursor == '=') {
        buffer->cursor++;
        return equals;
    }
    return plain;
}

// DOUBLED when the cursor is on C again, else PLAIN or its "=" form.
static token_kind doubled_or_equals(source_buffer *buffer, unsigned char c, token_kind doubled,
                                    token_kind plain, token_kind equals)
{
    if (*buffer->cursor == c) {
        buffer->cursor++;
        return doubled;
    }
    return with_equals(buffer, plain, equals);
}

// Warns when TOKEN's normalization is worse than the settings accept.
static void warn_token_normalization(cpp_session *reader, const lexed_token *token,
                                     const normalization_state *state)
{
    if (reader->settings.normalize_level < state->level && !reader->state.skipping) [[unlikely]]
        report_token_normalization(reader, token, state);
}

bool lexing_discarded_token(const cpp_session *reader)
{
    return reader->state.skipping &&
           (!reader->state.in_directive || reader->state.skipping_line_rest);
}

// Whether TOKEN, the name of a directive in a failed group, is one that a
// diagnostic may show there: that of an #else or #elif, which may come
// after an #else.
static bool skipped_directive_name_shown(const lexed_token *token)
{
    if (token->kind != TOKEN_NAME || !token->value.name.node->is_directive)
        return false;
    unsigned directive = token->value.name.node->directive_or_operator;
    return directive == DIRECTIVE_ELSE || directive == DIRECTIVE_ELIF;
}

// Passes over a discarded name whose first character, an ASCII one, is
// before the cursor, as a padding token; false, with the cursor unmoved,
// when an extended character or a '$' may go on with it, which the
// identifier lexer reads (and may report on).
static bool pass_discarded_name(cpp_session *reader, lexed_token *result)
{
    source_buffer *buffer = reader->buffer;
    const unsigned char *cur = buffer->cursor;
    while (char_is_ident_char(*cur))
        cur++;
    if (*cur == '$' || *cur == '\\' || *cur >= 0xC0)
        return false;
    buffer->cursor = cur;
    result->kind = TOKEN_PADDING;
    return true;
}

// The bytes that end a plain rest of a discarded line: its new-line, and
// what may start a comment or a literal (which may run over lines or be
// reported), a backslash, a null and the bytes of extended characters.
static constexpr auto plain_line_stops = [] {
    std::array<bool, 256> stops{};
    for (unsigned char c : {'\n', '/', '\'', '"', '\\', '\0'})
        stops[c] = true;
    for (unsigned c = 0x80; c < 256; c++)
        stops[c] = true;
    return stops;
}();

// Moves the cursor to the new-line of a discarded line when the rest of it
// is plain: names, numbers, punctuators and white space only, which lexed
// one by one would report nothing and end where the line ends, and no line
// note (a splice, a trigraph) comes before its end. Otherwise the rest is
// lexed token by token.
static void pass_plain_line_rest(source_buffer *buffer)
{
    const unsigned char *p = buffer->cursor;
    while (!plain_line_stops[*p])
        p++;
    if (*p == '\n' && p < buffer->notes[buffer->current_note].position)
        buffer->cursor = p;
}

// An identifier token whose first character is at BASE.
// EXTENDED: it started with an extended character, which the cursor has
// passed (with STATE updated).
static void finish_identifier(cpp_session *reader, lexed_token *result, const unsigned char *base,
                              bool extended, normalization_state *state, bool after_fallthrough)
{
    ident_node *spelling;
    ident_node *node = lex_identifier_token(reader, base, extended, state, &spelling);
    result->kind = TOKEN_NAME;
    result->value.name.node = node;
    result->value.name.spelling = spelling;
    if (node->flags & IDENT_NAMED_OPERATOR) {
        result->flags |= TF_NAMED_OPERATOR;
        result->kind = token_kind(node->directive_or_operator);
    }
    warn_token_normalization(reader, result, state);
    if (after_fallthrough)
        result->flags |= TF_AFTER_FALLTHROUGH;
}

// An OTHER token of the byte before the cursor, or of the whole UTF-8
// character it leads.
static void lex_other(cpp_session *reader, lexed_token *result, const unsigned char *base)
{
    source_buffer *buffer = reader->buffer;
    if (*base >= 0xC0) {
        const unsigned char *p = base;
        size_t left = size_t(buffer->limit - base);
        uint32_t code_point;
        if (utf8_decode_char(&p, &left, &code_point) == 0)
            buffer->cursor = p;
    }
    make_literal_token(reader, result, base, size_t(buffer->cursor - base), TOKEN_OTHER);
}

lexed_token *lex_one_token(cpp_session *reader)
{
    lexed_token *result = reader->cur_token++;
    bool pending_fallthrough = false;
    source_buffer *buffer;
    const cpp_settings &s = reader->settings;

fresh_line:
    result->flags = 0;
    buffer = reader->buffer;
    if (buffer == nullptr || (buffer->flags & BUFFER_NEEDS_NEW_LINE)) {
        if (reader->state.in_deferred_pragma) {
            result->kind = TOKEN_PRAGMA_EOL;
            reader->state.in_deferred_pragma = 0;
            if (!reader->state.pragma_allow_expansion)
                reader->state.prevent_expansion--;
            return result;
        }
        if (!fetch_next_line(reader)) {
            result->kind = TOKEN_EOF;
            if (!reader->state.in_directive) {
                result->location = reader->line_table->top_line_location;
                result->flags = TF_LINE_START;
            }
            return result;
        }
        if (buffer != reader->buffer)
            pending_fallthrough = false;
        if (reader->keep_tokens == 0) {
            reader->cur_run = &reader->base_run;
            result = reader->base_run.base;
            reader->cur_token = result + 1;
            if (line_tokens_released(reader))
                recycle_line_pool(reader);
        }
        result->flags = TF_LINE_START;
        if (reader->state.parsing_args == 2)
            result->flags |= TF_SPACE_BEFORE;
    }
    buffer = reader->buffer;

update_tokens_line:
    result->location = reader->line_table->top_line_location;

skip_white:
    if (buffer->cursor >= buffer->notes[buffer->current_note].position &&
        reader->overlaid_buffer == nullptr) {
        _cpp_process_line_notes(reader, false);
        result->location = reader->line_table->top_line_location;
    }
    // After the first token of a discarded line, only a '#' there matters.
    if (!(result->flags & TF_LINE_START) && reader->overlaid_buffer == nullptr &&
        lexing_discarded_token(reader))
        pass_plain_line_rest(buffer);
    if ((*buffer->cursor == ' ' || *buffer->cursor == '\t') && pass_blanks_unseen(reader, buffer)) {
        result->flags |= TF_SPACE_BEFORE;
        goto skip_white;
    }
    {
        const unsigned char *base = buffer->cursor;
        unsigned char c = *buffer->cursor++;
        result->location =
            reader->forced_token_location != 0
                ? reader->forced_token_location
                : linemap_column_location(reader->line_table,
                                          unsigned(buffer->cursor - buffer->line_base));
        memset(&result->value, 0, sizeof result->value);

        switch (c) {
        case ' ':
        case '\t':
        case '\f':
        case '\v':
        case 0:
            result->flags |= TF_SPACE_BEFORE;
            skip_white_space(reader, c);
            goto skip_white;

        case '\n':
            if (buffer->cursor < buffer->limit ||
                (reader->state.in_directive > 1 && !s.traditional))
                advance_line(reader, 0);
            buffer->flags |= BUFFER_NEEDS_NEW_LINE;
            goto fresh_line;

        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            normalization_state state = {0, 0, 0};
            lex_number_token(reader, result, base, &state);
            warn_token_normalization(reader, result, &state);
            break;
        }

        case 'L':
        case 'u':
        case 'U':
        case 'R':
            if (literal_prefix_here(reader, c)) {
                lex_string_token(reader, result, base);
                break;
            }
            [[fallthrough]];

        case '_':
        case 'a':
        case 'b':
        case 'c':
        case 'd':
        case 'e':
        case 'f':
        case 'g':
        case 'h':
        case 'i':
        case 'j':
        case 'k':
        case 'l':
        case 'm':
        case 'n':
        case 'o':
        case 'p':
        case 'q':
        case 'r':
        case 's':
        case 't':
        case 'v':
        case 'w':
        case 'x':
        case 'y':
        case 'z':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G':
        case 'H':
        case 'I':
        case 'J':
        case 'K':
        case 'M':
        case 'N':
        case 'O':
        case 'P':
        case 'Q':
        case 'S':
        case 'T':
        case 'V':
        case 'W':
        case 'X':
        case 'Y':
        case 'Z': {
            if (lexing_discarded_token(reader) && pass_discarded_name(reader, result))
                break;
            normalization_state state = {0, 0, 0};
            finish_identifier(reader, result, base, false, &state, pending_fallthrough);
            break;
        }

        case '\'':
        case '"':
            lex_string_token(reader, result, base);
            break;

        case '/': {
            bool block;
            if (*buffer->cursor == '*') {
                block = true;
                if (skip_comment_block(reader))
                    cpp_report_with_line(reader, CPP_DL_ERROR, result->location, 0,
                                         "unterminated comment");
            } else if (*buffer->cursor == '/' && !s.traditional && line_comment_allowed(reader)) {
                block = false;
                if (skip_line_comment(reader) && s.warn_comment_nesting)
                    cpp_report_warning(reader, CPP_W_COMMENTS, "multi-line comment");
            } else {
                result->kind = with_equals(buffer, OP_DIV, OP_DIV_EQ);
                break;
            }
            if (comment_marks_fallthrough(base + 2, size_t(buffer->cursor - base - 2), block,
                                          s.fallthrough_level))
                pending_fallthrough = true;
            if (reader->hooks.comment != nullptr)
                reader->hooks.comment(reader, result->location, base,
                                      size_t(buffer->cursor - base));
            if (!reader->state.save_comments) {
                result->flags |= TF_SPACE_BEFORE;
                goto update_tokens_line;
            }
            save_comment(reader, result, base, !block);
            if (pending_fallthrough)
                result->flags |= TF_AFTER_FALLTHROUGH;
            break;
        }

        case '<':
            if (reader->state.angled_headers) {
                lex_string_token(reader, result, base);
                if (result->kind != OP_LESS)
                    break;
            }
            result->kind = OP_LESS;
            if (*buffer->cursor == '=') {
                buffer->cursor++;
                result->kind = OP_LESS_EQ;
                if (*buffer->cursor == '>' && s.cxx_mode && s.language > CPP_LANG_CXX17) {
                    buffer->cursor++;
                    result->kind = OP_SPACESHIP;
                }
            } else if (*buffer->cursor == '<') {
                buffer->cursor++;
                result->kind = with_equals(buffer, OP_LSHIFT, OP_LSHIFT_EQ);
            } else if (s.digraphs && *buffer->cursor == ':') {
                // "<::" in C++11 and later is "<" then "::", unless a third
                // ':' or a '>' follows.
                const unsigned char *p = buffer->cursor;
                if (s.cxx_mode && s.language != CPP_LANG_GNUCXX98 && s.language != CPP_LANG_CXX98 &&
                    p[1] == ':' && p[2] != ':' && p[2] != '>')
                    break;
                buffer->cursor++;
                result->kind = OP_OPEN_SQUARE;
                result->flags |= TF_DIGRAPH;
            } else if (s.digraphs && *buffer->cursor == '%') {
                buffer->cursor++;
                result->kind = OP_OPEN_BRACE;
                result->flags |= TF_DIGRAPH;
            }
            break;

        case '>':
            result->kind = OP_GREATER;
            if (*buffer->cursor == '=') {
                buffer->cursor++;
                result->kind = OP_GREATER_EQ;
            } else if (*buffer->cursor == '>') {
                buffer->cursor++;
                result->kind = with_equals(buffer, OP_RSHIFT, OP_RSHIFT_EQ);
            }
            break;

        case '%':
            result->kind = with_equals(buffer, OP_MOD, OP_MOD_EQ);
            if (result->kind == OP_MOD && s.digraphs) {
                if (*buffer->cursor == ':') {
                    buffer->cursor++;
                    result->kind = OP_HASH;
                    result->flags |= TF_DIGRAPH;
                    if (buffer->cursor[0] == '%' && buffer->cursor[1] == ':') {
                        buffer->cursor += 2;
                        result->kind = OP_PASTE;
                    }
                } else if (*buffer->cursor == '>') {
                    buffer->cursor++;
                    result->kind = OP_CLOSE_BRACE;
                    result->flags |= TF_DIGRAPH;
                }
            }
            break;

        case ':':
            result->kind = OP_COLON;
            if (*buffer->cursor == ':' && s.scope_token) {
                buffer->cursor++;
                result->kind = OP_SCOPE;
            } else if (*buffer->cursor == '>' && s.digraphs) {
                buffer->cursor++;
                result->kind = OP_CLOSE_SQUARE;
                result->flags |= TF_DIGRAPH;
            }
            break;

        case '&':
            result->kind = doubled_or_equals(buffer, c, OP_AND_AND, OP_AND, OP_AND_EQ);
            break;
        case '|':
            result->kind = doubled_or_equals(buffer, c, OP_OR_OR, OP_OR, OP_OR_EQ);
            break;
        case '+':
            result->kind = doubled_or_equals(buffer, c, OP_PLUS_PLUS, OP_PLUS, OP_PLUS_EQ);
            break;

        case '-':
            if (*buffer->cursor == '>') {
                buffer->cursor++;
                result->kind = OP_DEREF;
                if (*buffer->cursor == '*' && s.cxx_mode) {
                    buffer->cursor++;
                    result->kind = OP_DEREF_STAR;
                }
            } else {
                result->kind = doubled_or_equals(buffer, c, OP_MINUS_MINUS, OP_MINUS, OP_MINUS_EQ);
            }
            break;

        case '.':
            if (char_is_digit(*buffer->cursor)) {
                normalization_state state = {0, 0, 0};
                lex_number_token(reader, result, base, &state);
                warn_token_normalization(reader, result, &state);
                break;
            }
            result->kind = OP_DOT;
            if (buffer->cursor[0] == '.' && buffer->cursor[1] == '.') {
                buffer->cursor += 2;
                result->kind = OP_ELLIPSIS;
            } else if (*buffer->cursor == '*' && s.cxx_mode) {
                buffer->cursor++;
                result->kind = OP_DOT_STAR;
            }
            break;

        case '*':
            result->kind = with_equals(buffer, OP_MULT, OP_MULT_EQ);
            break;
        case '=':
            result->kind = with_equals(buffer, OP_EQ, OP_EQ_EQ);
            break;
        case '!':
            result->kind = with_equals(buffer, OP_NOT, OP_NOT_EQ);
            break;
        case '^':
            result->kind = with_equals(buffer, OP_XOR, OP_XOR_EQ);
            break;
        case '#':
            result->kind = OP_HASH;
            if (*buffer->cursor == '#') {
                buffer->cursor++;
                result->kind = OP_PASTE;
            }
            break;

        case '?':
            result->kind = OP_QUERY;
            break;
        case ',':
            result->kind = OP_COMMA;
            break;
        case '(':
            result->kind = OP_OPEN_PAREN;
            break;
        case ')':
            result->kind = OP_CLOSE_PAREN;
            break;
        case '[':
            result->kind = OP_OPEN_SQUARE;
            break;
        case ']':
            result->kind = OP_CLOSE_SQUARE;
            break;
        case '{':
            result->kind = OP_OPEN_BRACE;
            break;
        case '}':
            result->kind = OP_CLOSE_BRACE;
            break;
        case ';':
            result->kind = OP_SEMICOLON;
            break;
        case '~':
            result->kind = OP_COMPL;
            break;
        case '@':
            result->kind = OP_ATSIGN;
            break;

        default: {
            // '$', '\\', '`', control characters and bytes of 0x80 and
            // above: an identifier when one may start here.
            buffer->cursor = base;
            normalization_state state = {0, 0, 0};
            if (continues_identifier(reader, true, &state)) {
                finish_identifier(reader, result, base, true, &state, pending_fallthrough);
                break;
            }
            buffer->cursor = base + 1;
            lex_other(reader, result, base);
            break;
        }
        }
    }

    if (result->location >= 2 && result->kind != TOKEN_EOF) {
        if (reader->overlaid_buffer == nullptr &&
            buffer->cursor >= buffer->notes[buffer->current_note].position)
            _cpp_process_line_notes(reader, false);
        if (lexing_discarded_token(reader) ||
            (reader->state.skipping_directive_name && !skipped_directive_name_shown(result)))
            return result;
        location_t finish = linemap_column_location(reader->line_table,
                                                    unsigned(buffer->cursor - buffer->line_base));
        result->location = linemap_attach_range(reader->line_table, result->location,
                                                result->location, finish, nullptr);
    }
    return result;
}

}  // namespace orv
