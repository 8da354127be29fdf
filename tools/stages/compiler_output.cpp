#include "compiler_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "locations/line_map.h"
#include "platform/descriptor_io.h"
#include "platform/files.h"
#include "platform/terminal.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "support/xalloc.h"

namespace orv::stage {
namespace {

// How far a line may jump before a line marker replaces the blank lines.
constexpr int kMaxBlankLines = 8;
// How much finished text the writer gathers before it hands it to the
// stream in one call (a terminal gets each line as it ends).
constexpr size_t kWriteBatch = size_t(1) << 16;

struct output_state {
    std::FILE *out;
    cpp_session *reader;
    bool no_line_markers;
    const char *working_directory;
    std::string dump_letters;
    bool printed;                        // something is on the current output line
    bool first_file;                     // the next file change is the main file's
    long long line;                      // the source line of the current output line
    const file_line_map *directive_map;  // where the last -d directive stood
    int directive_line;
    location_t line_start;            // the first token of the current output line
    std::vector<std::string> queued;  // -dU: directives for the current output line
    // The text not yet written: finished lines, then the current line from
    // LINE_BEGIN on. The stream gets whole lines only, each as it ends when
    // it goes to a terminal (LINE_BY_LINE), else many at a time; only a
    // line of more than kLongLinePart bytes goes in parts.
    // Grown with realloc: a line of many megabytes (a generated table) is
    // neither zero-filled first nor copied at each step.
    unsigned char *pending;
    size_t pending_size;
    size_t pending_used;
    size_t line_begin;
    bool line_by_line;
    // The messages go to the same file (standard output and standard error
    // on one pipe, file or terminal): before each message the finished
    // lines go out whole, and a long line never goes in parts.
    bool shares_messages_file;
    // The reader may overwrite a token it has handed out once it reads on
    // (an operand of a built-in macro may run over lines), so the writer
    // keeps copies, never pointers: the token written last on this line,
    // and whether the source of the pending padding had a space before it
    // (empty while the padding has no source).
    std::optional<lexed_token> previous;
    std::optional<bool> source_space;
    // The spelling of PREVIOUS when it is an "other" token, the one kind
    // whose spelling the spacing rule reads: the reader reuses the
    // spellings of the tokens it has handed out.
    std::string previous_spelling;
    // write_pending_at_exit is registered: once a process.
    bool exit_hook_installed;
};

output_state state;

// A line still unfinished when this much text is pending (a generated
// table on one line) goes to the stream in parts as it grows, so that the
// buffer stays small and warm (in the processor's nearer caches, as the
// batches of short lines do) rather than holding the whole line; unless
// -dU may yet put directives before it, or the diagnostics go to the same
// file, where a message must not land inside a line.
constexpr size_t kLongLinePart = kWriteBatch;

void write_pending();

// Whether OUT and the standard error stream lead to the same file.
bool shares_messages_file(std::FILE *out)
{
    moxit_stat_record text, messages;
    return moxit_fstat(moxit_stream_descriptor(out), &text) == 0 &&
           moxit_fstat(moxit_stream_descriptor(stderr), &messages) == 0 &&
           text.device == messages.device && text.inode == messages.inode;
}

bool long_line_goes_in_parts()
{
    return state.dump_letters.find('U') == std::string::npos && !state.shares_messages_file;
}

// Makes room for LENGTH more bytes at the end of the pending text.
void grow_pending(size_t length)
{
    if (state.pending_used >= kLongLinePart && long_line_goes_in_parts()) {
        write_pending();
        if (length <= state.pending_size)
            return;
    }
    state.pending_size =
        std::max({size_t(4096), 2 * state.pending_size, state.pending_used + length});
    state.pending =
        static_cast<unsigned char *>(realloc_or_exit(state.pending, state.pending_size));
}

// Room for LENGTH more bytes at the end of the pending text.
inline unsigned char *pending_room(size_t length)
{
    if (state.pending_used + length > state.pending_size) [[unlikely]]
        grow_pending(length);
    return state.pending + state.pending_used;
}

void put_text(const char *text, size_t length)
{
    if (length == 0)
        return;
    std::memcpy(pending_room(length), text, length);
    state.pending_used += length;
}

void put_string(const char *text)
{
    put_text(text, std::strlen(text));
}

void put_char(char c)
{
    *pending_room(1) = static_cast<unsigned char>(c);
    state.pending_used++;
}

// Hands the pending text to the stream.
void write_pending()
{
    if (state.pending_used != 0)
        std::fwrite(state.pending, 1, state.pending_used, state.out);
    state.pending_used = state.line_begin = 0;
}

void put_line_end()
{
    put_char('\n');
    state.line_begin = state.pending_used;
    if (state.line_by_line || state.pending_used >= kWriteBatch)
        write_pending();
}

// Before a message in the file the text goes to: the finished lines go out,
// and the stream writes all it holds, so that the message lands after them
// and before the line under way, which stays pending.
void write_before_message()
{
    if (state.line_begin != 0) {
        std::fwrite(state.pending, 1, state.line_begin, state.out);
        state.pending_used -= state.line_begin;
        std::memmove(state.pending, state.pending + state.line_begin, state.pending_used);
        state.line_begin = 0;
    }
    std::fflush(state.out);
}

// The text is all written: the stream writes what it holds before any later
// message, and messages no longer wait for it.
void output_end()
{
    write_pending();
    if (state.shares_messages_file) {
        std::fflush(state.out);
        global_diagnostic_engine->before_message = nullptr;
    }
}

// The line left unfinished when the program exits (a fatal error) goes out
// as it would have through the stream's own buffer.
void write_pending_at_exit()
{
    if (state.out != nullptr)
        write_pending();
}

// The spelling of TOKEN; a token without one writes nothing.
void put_token(cpp_session *reader, const lexed_token *token)
{
    uint8_t category = token_category(token->kind);
    if (category != TOKEN_CATEGORY_OPERATOR && category != TOKEN_CATEGORY_IDENTIFIER &&
        category != TOKEN_CATEGORY_LITERAL)
        return;
    // The cheap bound allows ten bytes a byte of a name; where that does
    // not fit in the room left, the exact length is reserved instead, so
    // that a long name (the result of pastes) takes what it needs.
    size_t need = token_spelling_bound(token);
    if (state.pending_used + need > state.pending_size)
        need = token_spelled_length(token);
    unsigned char *room = pending_room(need);
    state.pending_used += size_t(spell_token_into(reader, token, room, false) - room);
}

// The line and file map of a location (a macro location counts as where
// its expansion began).
int line_of(location_t location, const file_line_map **map)
{
    linemap_table *table = cpp_session_line_table(state.reader);
    location_t where = linemap_resolve_location(table, location, LRK_MACRO_EXPANSION_POINT, map);
    if (*map == nullptr)
        return 0;
    return linemap_expand_location(table, *map, where).line;
}

// Whether C stands for itself inside the quotes.
bool plain_in_quotes(unsigned char c)
{
    return c >= 0x20 && c < 0x7f && c != '\\' && c != '"';
}

void write_quoted_file(const char *file)
{
    put_char('"');
    const unsigned char *p = reinterpret_cast<const unsigned char *>(file);
    while (*p != '\0') {
        // A run of plain characters in one copy.
        const unsigned char *run = p;
        while (plain_in_quotes(*p))
            p++;
        put_text(reinterpret_cast<const char *>(run), size_t(p - run));
        if (*p == '\0')
            break;
        unsigned char c = *p++;
        if (c == '\\' || c == '"') {
            put_char('\\');
            put_char(char(c));
        } else {
            char octal[8];
            put_text(octal, size_t(std::snprintf(octal, sizeof octal, "\\%03o", c)));
        }
    }
    put_char('"');
}

void print_line_marker(location_t location, const char *flags);

// -dU: the directives for the macros used on the current output line go
// out before it, and the line then starts after a line marker.
void print_queued_directives()
{
    std::vector<unsigned char> line(state.pending + state.line_begin,
                                    state.pending + state.pending_used);
    state.pending_used = state.line_begin;
    for (const std::string &text : state.queued) {
        put_string(text.c_str());
        put_line_end();
    }
    state.queued.clear();
    state.printed = false;
    print_line_marker(state.line_start, "");
    put_text(reinterpret_cast<const char *>(line.data()), line.size());
    state.printed = true;
}

void end_output_line()
{
    if (state.printed) {
        if (!state.queued.empty())
            print_queued_directives();
        put_line_end();
        state.line++;
        state.printed = false;
    }
}

// "# LINE "FILE" FLAGS" for LOCATION.
void print_line_marker(location_t location, const char *flags)
{
    end_output_line();
    if (state.no_line_markers)
        return;
    const file_line_map *map;
    state.line = line_of(location, &map);
    if (map == nullptr)
        return;
    char number[24];
    put_text(number, size_t(std::snprintf(number, sizeof number, "# %lld ", state.line)));
    write_quoted_file(map->file);
    put_string(flags);
    if (map->sysp == 1)
        put_string(" 3");
    else if (map->sysp == 2)
        put_string(" 3 4");
    put_line_end();
}

// Brings the output to LOCATION's line: new lines for a short jump, a line
// marker for a long one or a jump back.
void move_to_line(location_t location)
{
    end_output_line();
    const file_line_map *map;
    int line = line_of(location, &map);
    if (!state.no_line_markers && line >= state.line && line - state.line < kMaxBlankLines) {
        while (line > state.line) {
            put_line_end();
            state.line++;
        }
    } else {
        print_line_marker(location, "");
    }
}

// A directive of -d on a line of its own, at LOCATION; the directives
// entered together on one line (the predefined macros) follow each other.
// An #include directive stands before the included file's marker
// (ADVANCE false), so it does not move the source line on.
void print_directive(location_t location, const std::string &text, bool advance)
{
    const file_line_map *map;
    int line = line_of(location, &map);
    if (map != state.directive_map || line != state.directive_line)
        move_to_line(location);
    state.directive_map = map;
    state.directive_line = line;
    put_string(text.c_str());
    put_line_end();
    if (advance)
        state.line++;
}

// -dU: the directive for a macro use. A use in running text waits for the
// end of its output line, to go out before it; one in a directive, or in
// traditional mode (which reads a line whole before writing it), goes out
// at once, after the line already written.
void print_used_directive(cpp_session *reader, std::string text)
{
    if (state.printed && !cpp_session_in_directive(reader) &&
        !cpp_session_settings(reader)->traditional) {
        state.queued.push_back(std::move(text));
        return;
    }
    end_output_line();
    put_string(text.c_str());
    put_line_end();
    // The lines written stand for none of the source: a marker follows.
    state.line = -kMaxBlankLines;
}

std::string definition_directive(cpp_session *reader, const ident_node *node)
{
    return std::string("#define ") +
           reinterpret_cast<const char *>(macro_definition_text(reader, node, node->value.macro));
}

void on_define(cpp_session *reader, location_t location, ident_node *node)
{
    if (std::strchr(state.dump_letters.c_str(), 'N') != nullptr)
        print_directive(location, std::string("#define ") + node->text, true);
    else
        print_directive(location, definition_directive(reader, node), true);
}

void on_undef(cpp_session *, location_t location, ident_node *node)
{
    print_directive(location, std::string("#undef ") + node->text, true);
}

void on_include(cpp_session *, location_t location, const unsigned char *directive,
                const char *header, int angled, const lexed_token **)
{
    std::string text = "#";
    text += reinterpret_cast<const char *>(directive);
    text += angled ? " <" : " \"";
    text += header;
    text += angled ? ">" : "\"";
    print_directive(location, text, false);
}

// The reader reports the first use of each definition of a name, and the
// first test of a name while it is undefined, once: a #define or #undef
// starts the name afresh.
void on_used_define(cpp_session *reader, location_t, ident_node *node)
{
    if (node->kind == IDENT_USER_MACRO)
        print_used_directive(reader, definition_directive(reader, node));
}

void on_used_undef(cpp_session *reader, location_t, ident_node *node)
{
    print_used_directive(reader, std::string("#undef ") + node->text);
}

void on_line_change(cpp_session *reader, const lexed_token *first, int parsing_args)
{
    if (first->kind == TOKEN_EOF || parsing_args)
        return;
    move_to_line(first->location);
    state.line_start = first->location;
    state.previous.reset();
    state.source_space.reset();
    // The line's first token stands in its source column.
    if (!cpp_session_settings(reader)->traditional) {
        const file_line_map *map;
        linemap_table *table = cpp_session_line_table(reader);
        location_t where =
            linemap_resolve_location(table, first->location, LRK_MACRO_EXPANSION_POINT, &map);
        int column = map != nullptr ? linemap_expand_location(table, map, where).column : 1;
        state.printed = true;
        static const char kSpaces[] = "                                ";
        for (int spaces = column - 2; spaces > 0; spaces -= int(sizeof kSpaces - 1))
            put_text(kSpaces, size_t(std::min(spaces, int(sizeof kSpaces - 1))));
    }
}

void on_file_change(cpp_session *reader, const file_line_map *map)
{
    if (map == nullptr)
        return;
    if (state.first_file) {
        if (!cpp_session_settings(reader)->preprocessed_input) {
            print_line_marker(map->start_location, "");
            if (state.working_directory != nullptr && !state.no_line_markers) {
                put_string("# 1 ");
                write_quoted_file((std::string(state.working_directory) + "//").c_str());
                put_line_end();
            }
        }
        state.first_file = false;
        return;
    }
    const char *flags = "";
    if (map->reason == LC_ENTER) {
        move_to_line(map->included_from);
        flags = " 1";
    } else if (map->reason == LC_LEAVE) {
        flags = " 2";
    }
    print_line_marker(map->start_location, flags);
}

// A pragma the reader does not know is passed on as written: "#pragma "
// and the rest of its line, fully expanded, on a line of its own. The line
// is gathered as any other, so that a message raised while its tokens are
// read lands before it.
void on_def_pragma(cpp_session *reader, location_t location)
{
    move_to_line(location);
    put_string("#pragma ");
    bool first = true;
    for (const lexed_token *token = cpp_next_token(reader); token->kind != TOKEN_EOF;
         token = cpp_next_token(reader)) {
        if (token->kind == TOKEN_PADDING)
            continue;
        if (!first && (token->flags & TF_SPACE_BEFORE))
            put_char(' ');
        put_token(reader, token);
        first = false;
    }
    put_line_end();
    state.line++;
}

// "#ident" and "#sccs" pass on as "#ident STRING" on a line of their own.
void on_ident(cpp_session *, location_t location, const char *text)
{
    move_to_line(location);
    put_string("#ident ");
    put_string(text);
    put_line_end();
    state.line++;
}

// The new lines inside a comment kept by -C move the source line on.
void count_new_lines(const lexed_token *token)
{
    const unsigned char *p = token->value.literal.text;
    const unsigned char *end = p + token->value.literal.length;
    while ((p = static_cast<const unsigned char *>(std::memchr(p, '\n', size_t(end - p)))) !=
           nullptr) {
        state.line++;
        p++;
    }
}

}  // namespace

void output_begin(cpp_session *reader, std::FILE *out, bool no_line_markers,
                  const char *working_directory, const std::string &dump_letters)
{
    // The pending text's buffer stays for the next output.
    unsigned char *pending = state.pending;
    size_t pending_size = state.pending_size;
    state = {};
    state.pending = pending;
    state.pending_size = pending_size;
    state.dump_letters = dump_letters;
    state.out = out;
    state.line_by_line = moxit_isatty(moxit_stream_descriptor(out)) != 0;
    state.shares_messages_file = shares_messages_file(out);
    if (state.shares_messages_file)
        global_diagnostic_engine->before_message = write_before_message;
    state.reader = reader;
    state.no_line_markers = no_line_markers;
    state.working_directory = working_directory;
    state.first_file = true;
    state.line = 1;
    if (!state.exit_hook_installed)
        std::atexit(write_pending_at_exit);
    state.exit_hook_installed = true;
    cpp_session_hooks(reader)->line_change = on_line_change;
    cpp_session_hooks(reader)->file_change = on_file_change;
    cpp_session_hooks(reader)->def_pragma = on_def_pragma;
    cpp_session_hooks(reader)->ident = on_ident;
    if (dump_letters.find_first_of("DN") != std::string::npos) {
        cpp_session_hooks(reader)->define = on_define;
        cpp_session_hooks(reader)->undef = on_undef;
    }
    if (dump_letters.find('I') != std::string::npos)
        cpp_session_hooks(reader)->include = on_include;
    if (dump_letters.find('U') != std::string::npos) {
        cpp_session_hooks(reader)->used_define = on_used_define;
        cpp_session_hooks(reader)->used_undef = on_used_undef;
    }
}

// Traditional mode makes whole logical lines of text, each written as it is.
void output_scan_traditional(cpp_session *reader)
{
    while (trad_read_logical_line(reader)) {
        size_t length;
        location_t first_line;
        const unsigned char *text = cpp_traditional_line(reader, &length, &first_line);
        move_to_line(first_line);
        put_text(reinterpret_cast<const char *>(text), length);
        state.printed = true;
        if (!cpp_session_settings(reader)->drop_comments)
            for (size_t i = 0; i < length; i++)
                if (text[i] == '\n')
                    state.line++;
    }
    end_output_line();
}

void output_scan(cpp_session *reader)
{
    if (cpp_session_settings(reader)->traditional) {
        output_scan_traditional(reader);
        output_end();
        return;
    }
    bool avoid_paste = false;
    for (;;) {
        const lexed_token *token = cpp_next_token(reader);
        if (token->kind == TOKEN_PADDING) {
            avoid_paste = true;
            if (!state.source_space.has_value() ||
                (!*state.source_space && token->value.source == nullptr)) {
                const lexed_token *source = token->value.source;
                state.source_space =
                    source != nullptr ? std::optional<bool>((source->flags & TF_SPACE_BEFORE) != 0)
                                      : std::nullopt;
            }
            continue;
        }
        if (token->kind == TOKEN_EOF)
            break;
        // A space where the source had one, or where the two tokens would
        // otherwise lex as one.
        if (avoid_paste) {
            if (state.source_space.value_or((token->flags & TF_SPACE_BEFORE) != 0) ||
                (state.previous && tokens_need_space(reader, &*state.previous, token)) ||
                (!state.previous && token->kind == OP_HASH))
                put_char(' ');
        } else if (token->flags & TF_SPACE_BEFORE) {
            put_char(' ');
        }
        avoid_paste = false;
        state.source_space.reset();
        state.previous = *token;
        if (token->kind == TOKEN_OTHER) {
            const auto &literal = token->value.literal;
            state.previous_spelling.assign(reinterpret_cast<const char *>(literal.text),
                                           literal.length);
            state.previous->value.literal.text =
                reinterpret_cast<const unsigned char *>(state.previous_spelling.data());
        }
        state.printed = true;
        put_token(reader, token);
        if (token->kind == TOKEN_COMMENT)
            count_new_lines(token);
    }
    end_output_line();
    output_end();
}

}  // namespace orv::stage
