// Built-in macro texts.

#include "pxp/cpp_builtin_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "pxp/cpp_directive_handlers.h"
#include "pxp/cpp_directives.h"
#include "pxp/cpp_file_cache.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"

namespace orv {

// The C library's names, whatever the locale.
static const char *const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by tm_wday, where 0 is Sunday, just as month_names is indexed by tm_mon from 0 to 11.
static const char *const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// TEXT copied into the unaligned pool.
static const unsigned char *pool_text(cpp_session *reader, const char *text)
{
    size_t length = strlen(text);
    unsigned char *copy = unaligned_pool_alloc(reader, length + 1);
    memcpy(copy, text, length + 1);
    return copy;
}

static const unsigned char *number_text(cpp_session *reader, unsigned value)
{
    // 21 bytes hold any unsigned value up to 20 decimal digits plus the NUL.
    unsigned char *text = unaligned_pool_alloc(reader, 21);
    snprintf(reinterpret_cast<char *>(text), 21, "%u", value);
    return text;
}

static void warn_reproducible(cpp_session *reader, const ident_node *node)
{
    if (reader->settings.warn_date_time)
        cpp_report_warning(reader, CPP_W_DATE_TIME,
                           "macro \"%s\" might prevent reproducible builds", node->text);
}

// Makes the texts of __DATE__ and __TIME__ once per reader, from the
// source-date epoch when there is one, else from the local time.
static void make_date_and_time(cpp_session *reader)
{
    // -2 means the epoch has not been asked for yet, so the hook is consulted at most once. A hook
    // answer of -1, or a missing hook, falls back to the local time.
    if (reader->source_date_epoch == -2 && reader->hooks.source_date_epoch != nullptr)
        reader->source_date_epoch = reader->hooks.source_date_epoch(reader);
    struct tm *broken = nullptr;
    time_t epoch = reader->source_date_epoch;
    if (epoch != -1 && epoch != -2) {
        broken = gmtime(&epoch);
    } else {
        // errno is cleared so that a real time equal to -1, which leaves errno at 0, is told apart
        // from a failing time().
        errno = 0;
        time_t now = time(nullptr);
        if (now != time_t(-1) || errno == 0)
            broken = localtime(&now);
    }
    // The placeholders keep the quoted shape of real values, so the macros still expand to string
    // literals.
    if (broken == nullptr) {
        cpp_report_errno(reader, CPP_DL_WARNING, "could not determine date and time");
        reader->date = pool_text(reader, "\"??? ?? ????\"");
        reader->time = pool_text(reader, "\"??:??:??\"");
        return;
    }
    char text[64];
    // tm_year counts from 1900, and %2d pads the day with a space: day 5 gives " 5", so the date
    // text always has the same width.
    snprintf(text, sizeof text, "\"%s %2d %4d\"", month_names[broken->tm_mon], broken->tm_mday,
             broken->tm_year + 1900);
    reader->date = pool_text(reader, text);
    snprintf(text, sizeof text, "\"%02d:%02d:%02d\"", broken->tm_hour, broken->tm_min,
             broken->tm_sec);
    reader->time = pool_text(reader, text);
}

// The current buffer's file modification time in the C library's asctime
// form, quoted.
static const unsigned char *timestamp_text(cpp_session *reader)
{
    source_buffer *buffer = reader->buffer;
    // Cached per buffer, so each file's text is formatted at most once.
    if (buffer->timestamp != nullptr)
        return buffer->timestamp;
    // The status read when the file was opened: standard input has no
    // path to ask again.
    time_t modified = time_t(cpp_file_status(buffer->file)->modification_time);
    struct tm *broken = localtime(&modified);
    if (broken == nullptr) {
        cpp_report_errno(reader, CPP_DL_WARNING, "could not determine file timestamp");
        buffer->timestamp = pool_text(reader, "\"??? ??? ?? ??:??:?? ????\"");
        return buffer->timestamp;
    }
    char text[64];
    snprintf(text, sizeof text, "\"%s %s %2d %02d:%02d:%02d %d\"", day_names[broken->tm_wday],
             month_names[broken->tm_mon], broken->tm_mday, broken->tm_hour, broken->tm_min,
             broken->tm_sec, broken->tm_year + 1900);
    buffer->timestamp = pool_text(reader, text);
    return buffer->timestamp;
}

// A file name as a string literal.
static const unsigned char *file_name_text(cpp_session *reader, const char *name)
{
    // The remap hook is applied before quoting, so the literal shows the remapped name.
    if (reader->hooks.remap_filename != nullptr)
        name = reader->hooks.remap_filename(reader, name);
    size_t length = strlen(name);
    // The size allows every name byte doubled by quoting, plus the two double quotes and the NUL.
    unsigned char *text = unaligned_pool_alloc(reader, length * 2 + 3);
    text[0] = '"';
    unsigned char *end =
        quote_string(text + 1, reinterpret_cast<const unsigned char *>(name), length);
    *end++ = '"';
    *end = 0;
    return text;
}

// The next token that is not padding, with *WHERE set to where it was read
// (in a macro argument too, whose end the reader has already lexed); an EOF
// is left to be read again, and *WHERE is then the reader's position.
static const lexed_token *peek_operand_token(cpp_session *reader, location_t *where)
{
    const lexed_token *token;
    do
        token = cpp_next_token_with_location(reader, where);
    while (token->kind == TOKEN_PADDING);
    // Backing up the EOF leaves it to end the caller's reading too, instead of being consumed
    // here.
    if (token->kind == TOKEN_EOF) {
        _cpp_backup_tokens(reader, 1);
        *where = cpp_current_position(reader);
    }
    return token;
}

// Reads the operand of __has_include or __has_include_next, whose name was
// read at NAME_LOCATION: 1 when the header it names exists.
static unsigned has_include_value(cpp_session *reader, const ident_node *node,
                                  location_t name_location)
{
    // The error does not stop evaluation: the operand is still read and the header still looked
    // up.
    if (!reader->state.in_directive)
        cpp_report_with_line(reader, CPP_DL_ERROR,
                             name_location != 0 ? name_location : cpp_current_position(reader), 0,
                             "\"%s\" used outside of preprocessing directive", node->text);
    // Set only while the operand's first tokens are read, so that text in angle brackets can lex
    // as one header-name token.
    reader->state.angled_headers = 1;
    location_t where;
    const lexed_token *token = peek_operand_token(reader, &where);
    bool paren = token->kind == OP_OPEN_PAREN;
    // Without a '(' the token just read is taken as the operand itself, after the error.
    if (paren)
        token = peek_operand_token(reader, &where);
    else
        cpp_report_with_line(reader, CPP_DL_ERROR, where, 0, "missing '(' before \"%s\" operand",
                             node->text);
    reader->state.angled_headers = 0;

    char *name = nullptr;
    bool angled = true;
    location_t location = token->location;
    if (token->kind == TOKEN_STRING || token->kind == TOKEN_HEADER_NAME) {
        // Drops the first and last characters of the literal, which are its delimiters: the quotes
        // or angle brackets.
        name =
            held_copy(reader->held, reinterpret_cast<const char *>(token->value.literal.text) + 1,
                      token->value.literal.length - 2);
        // Only a quoted string is searched as a user header; a header-name token and a bracketed
        // name read token by token are both angled.
        angled = token->kind == TOKEN_HEADER_NAME;
    } else if (token->kind == OP_LESS) {
        name = cpp_read_bracketed_header(reader);
    } else {
        cpp_report_with_line(reader, CPP_DL_ERROR, where, 0,
                             "operator \"%s\" requires a header-name", node->text);
    }
    unsigned value = 0;
    // An empty name gives 0 without a lookup.
    if (name != nullptr && name[0] == 0) {
        // As #include "" would be.
        cpp_report_with_line(reader, CPP_DL_ERROR, location, 0, "empty filename in #%s",
                             reader->directive != nullptr ? reader->directive->name : node->text);
    } else if (name != nullptr && reader->state.skip_eval == 0) {
        value = cpp_header_exists(reader, name, angled,
                                  node->value.builtin == BUILTIN_HAS_INCLUDE_NEXT ? INCLUDE_NEXT
                                                                                  : INCLUDE_PLAIN);
    }
    drop_held_block(reader->held, name);
    // The closing parenthesis is required only when the opening one was present.
    if (paren && peek_operand_token(reader, &where)->kind != OP_CLOSE_PAREN)
        cpp_report_with_line(reader, CPP_DL_ERROR, where, 0, "missing ')' after \"%s\" operand",
                             node->text);
    return value;
}

// The value of a built-in that reads an operand.
static unsigned operand_value(cpp_session *reader, const ident_node *node, location_t name_location)
{
    switch (node->value.builtin) {
    case BUILTIN_HAS_ATTRIBUTE:
        return unsigned(reader->hooks.has_attribute(reader));
    case BUILTIN_HAS_BUILTIN:
        // With no has_builtin hook every name is reported as not a built-in.
        return reader->hooks.has_builtin != nullptr ? unsigned(reader->hooks.has_builtin(reader))
                                                    : 0;
    default:
        // Reached for both __has_include forms; only __has_include_next asks for the search to
        // continue past the current file's directory.
        return has_include_value(reader, node, name_location);
    }
}

bool builtin_macro_number(cpp_session *reader, ident_node *node, location_t location,
                          location_t name_location, unsigned *value)
{
    switch (node->value.builtin) {
    case BUILTIN_STDC:
        *value = reader->buffer != nullptr && reader->buffer->system_level != 0 ? 0 : 1;
        return true;
    case BUILTIN_COUNTER:
        if (reader->settings.directives_only && reader->state.in_directive)
            cpp_report(reader, CPP_DL_ERROR,
                       "__COUNTER__ expanded inside directive with -fdirectives-only");
        *value = reader->counter++;
        return true;
    case BUILTIN_HAS_ATTRIBUTE:
    case BUILTIN_HAS_BUILTIN:
    case BUILTIN_HAS_INCLUDE:
    case BUILTIN_HAS_INCLUDE_NEXT:
        // Outside a directive the operand may run over lines: the tokens
        // of this line, the name's among them, stay while it is read, as
        // they do while a function-like macro's arguments are.
        reader->keep_tokens++;
        *value = operand_value(reader, node, name_location);
        reader->keep_tokens--;
        return true;
    case BUILTIN_LINE: {
        linemap_table *table = reader->line_table;
        // Traditional mode uses the line being read. Otherwise the location is first resolved to
        // where the outermost macro expansion began, so __LINE__ inside a macro gives the line
        // that invoked it.
        location_t where =
            reader->settings.traditional
                ? table->top_line_location
                : linemap_resolve_location(table, location, LRK_MACRO_EXPANSION_POINT, nullptr);
        *value = unsigned(linemap_expansion_line(table, where));
        return true;
    }
    case BUILTIN_INCLUDE_LEVEL:
        *value = unsigned(reader->line_table->include_depth - 1);
        return true;
    default:
        return false;
    }
}

const unsigned char *_cpp_builtin_macro_text(cpp_session *reader, ident_node *node,
                                             location_t location)
{
    unsigned value;
    // No name location is passed here, so operand reports fall back to the reader's position.
    if (builtin_macro_number(reader, node, location, 0, &value))
        return number_text(reader, value);
    switch (node->value.builtin) {
    case BUILTIN_DATE:
    case BUILTIN_TIME:
        warn_reproducible(reader, node);
        // Both texts are made together on the first use of either macro, so they come from the
        // same moment.
        if (reader->date == nullptr)
            make_date_and_time(reader);
        return node->value.builtin == BUILTIN_DATE ? reader->date : reader->time;
    case BUILTIN_TIMESTAMP:
        warn_reproducible(reader, node);
        // With no file buffer, for example in command-line text, __TIMESTAMP__ expands to 1.
        if (reader->buffer == nullptr || reader->buffer->file == nullptr)
            return number_text(reader, 1);
        return timestamp_text(reader);
    case BUILTIN_BASE_FILE:
        if (reader->main_file == nullptr || reader->main_file->name == nullptr)
            report_failed_assertion(__FILE__, __LINE__, "_cpp_builtin_macro_text");
        return file_name_text(reader, reader->main_file->name);
    case BUILTIN_FILE:
        // The file of the line being read, not of the point where an enclosing macro was expanded.
        return file_name_text(
            reader,
            linemap_expansion_file(reader->line_table, reader->line_table->top_line_location));
    default:
        // An unknown built-in is reported as an internal error and still expands to 1, so that the
        // caller always gets text.
        cpp_report(reader, CPP_DL_ICE, "invalid built-in macro \"%s\"", node->text);
        return number_text(reader, 1);
    }
}

}  // namespace orv
