// Macro records and their definition text.

#include "pxp/cpp_macro_record.h"

#include <cstdlib>
#include <cstring>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_report.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "pxp/cpp_traditional.h"
#include "support/xalloc.h"

namespace orv {

macro_record *new_macro_record(cpp_session *reader, uint8_t kind, void *place)
{
    macro_record *macro = static_cast<macro_record *>(place);
    memset(macro, 0, sizeof(macro_record));
    macro->line = reader->directive_line;
    // Only the low two bits of KIND are kept, and the zeroing above leaves `lazy` at 0, which
    // `set_lazy_definition` treats as not lazy. With unused-macro warnings off the record starts
    // as used, so `warn_unused_macro` never reports it. With no current buffer it is not in a
    // system header.
    macro->kind = kind & 3;
    macro->used = !reader->settings.warn_unused_macros;
    macro->system_header = reader->buffer != nullptr && reader->buffer->system_level != 0;
    return macro;
}

// The record itself is not touched here. The node drops its pointer and its disabled and used
// flags, so a later definition of the same name starts from a plain node.
void free_macro_definition(ident_node *node)
{
    node->kind = IDENT_PLAIN;
    node->value.macro = nullptr;
    node->flags &= ~(IDENT_DISABLED | IDENT_USED);
}

void set_lazy_definition(cpp_session *, ident_node *node, unsigned number)
{
    // The value is NUMBER + 1 because the zeroed record holds 0 for a definition that is not lazy:
    // number 0 is stored as 1. NODE must already hold a macro record.
    node->value.macro->lazy = static_cast<uint8_t>(number + 1);
}

// What a parameter's node was before the definition made it a parameter.
struct saved_parameter {
    ident_node *node;
    decltype(ident_node::value) value;
    uint8_t kind;
};

bool save_macro_parameter(cpp_session *reader, unsigned index, ident_node *node,
                          ident_node *spelling)
{
    // A node already marked `IDENT_MACRO_ARG` is an earlier parameter of this same definition,
    // provided `restore_macro_parameters` ran after the previous one. The saved entries live in
    // `reader->macro_buffer`, which `macro_definition_text` also writes into, so no definition
    // text may be made between saving and restoring.
    if (node->kind == IDENT_MACRO_ARG) {
        cpp_report(reader, CPP_DL_ERROR, "duplicate macro parameter \"%s\"", node->text);
        return false;
    }
    size_t needed = (index + 1) * sizeof(saved_parameter);
    // Growing to twice the room needed keeps reallocation rare as INDEX climbs one at a time, and
    // `realloc` keeps the entries already saved.
    if (reader->macro_buffer_length < needed) {
        size_t size = needed * 2;
        reader->macro_buffer =
            static_cast<unsigned char *>(realloc_or_exit(reader->macro_buffer, size));
        reader->macro_buffer_length = uint32_t(size);
    }
    saved_parameter *saved = reinterpret_cast<saved_parameter *>(reader->macro_buffer);
    saved[index] = {node, node->value, node->kind};

    unsigned char *spellings =
        pool_reserve(reader, &reader->aligned_pool, (index + 1) * sizeof(ident_node *));
    reinterpret_cast<ident_node **>(spellings)[index] = spelling;
    node->kind = IDENT_MACRO_ARG;
    // Parameter numbers in the node start at 1: the first parameter, INDEX 0, gets 1.
    node->value.arg_index = index + 1;
    return true;
}

void restore_macro_parameters(cpp_session *reader, unsigned count)
{
    saved_parameter *saved = reinterpret_cast<saved_parameter *>(reader->macro_buffer);
    // Walks from entry COUNT-1 down to 0, giving each node back its kind (low two bits) and its
    // whole value. COUNT must not exceed the number saved.
    while (count-- > 0) {
        saved[count].node->kind = saved[count].kind & 3;
        saved[count].node->value = saved[count].value;
    }
}

int warn_unused_macro(cpp_session *reader, ident_node *node, void *)
{
    if (node->kind != IDENT_USER_MACRO || node->value.macro->used)
        return 1;
    location_t line = node->value.macro->line;
    // A warning is given only for a line in an ordinary file map with no includer. Macros from
    // expansion maps or included files pass silently.
    const void *map = linemap_find_map(reader->line_table, line);
    if (map != nullptr && !linemap_is_expansion_map(map) &&
        !linemap_has_includer(static_cast<const file_line_map *>(map)))
        cpp_report_warning_with_line(reader, CPP_W_UNUSED_MACROS, line, 0,
                                     "macro \"%s\" is not used", node->text);
    return 1;
}

bool macros_differ(const macro_record *a, const macro_record *b)
{
    // The cheapest checks come first. Parameters are compared by node pointer, then either the
    // traditional text or the replacement tokens are compared pair by pair.
    if (a->param_count != b->param_count || a->function_like != b->function_like ||
        a->variadic != b->variadic)
        return true;
    for (unsigned i = a->param_count; i-- > 0;)
        if (a->params.params[i] != b->params.params[i])
            return true;
    if (a->kind == MACRO_TRADITIONAL)
        return trad_definitions_differ(a, b);
    if (a->count != b->count)
        return true;
    for (unsigned i = a->count; i-- > 0;)
        if (!tokens_equivalent(&a->replacement.tokens[i], &b->replacement.tokens[i]))
            return true;
    return false;
}

unsigned char *quote_string(unsigned char *destination, const unsigned char *source, size_t length)
{
    // DESTINATION needs up to twice LENGTH bytes. Example: the three bytes a, " and a new-line
    // come out as the five bytes a, \, ", \, n.
    for (size_t i = 0; i < length; i++) {
        unsigned char c = source[i];
        if (c == '\\' || c == '"') {
            *destination++ = '\\';
            *destination++ = c;
        } else if (c == '\n' || c == '\r') {
            // Either would end the line of the literal it is quoted into.
            *destination++ = '\\';
            *destination++ = c == '\n' ? 'n' : 'r';
        } else {
            *destination++ = c;
        }
    }
    return destination;
}

// Extra "##" tokens stand, in their order, at the end of the list.
static unsigned extra_token_count(const macro_record *macro)
{
    unsigned extra = 0;
    // Counting stops at the first token from the end that is not `OP_PASTE`, and never passes
    // COUNT. Example: five tokens ending in two `OP_PASTE` give 2.
    if (macro->extra_tokens)
        while (extra < macro->count &&
               macro->replacement.tokens[macro->count - 1 - extra].kind == OP_PASTE)
            extra++;
    return extra;
}

// Room for one replacement token: its spelling (a parameter by its full
// length) and the operator characters around it.
static size_t token_text_bound(const lexed_token *token)
{
    size_t length = token->kind == TOKEN_MACRO_ARG ? token->value.macro_arg.spelling->length
                                                   : token_spelling_bound(token);
    return length + 1 + 1 + 3;  // a space, "#", " ##"
}

static unsigned char *write_replacement_token(cpp_session *reader, const lexed_token *token,
                                              unsigned char *out)
{
    // Writes a space, "#", the spelling and " ##", each only when its flag calls for it. A
    // parameter is written by its spelling node's text, the length `token_text_bound` counts for
    // it.
    if (token->flags & TF_SPACE_BEFORE)
        *out++ = ' ';
    if (token->flags & TF_STRINGIFY)
        *out++ = '#';
    if (token->kind == TOKEN_MACRO_ARG) {
        const ident_node *spelling = token->value.macro_arg.spelling;
        memcpy(out, spelling->text, spelling->length);
        out += spelling->length;
    } else {
        out = spell_token_into(reader, token, out, true);
    }
    if (token->flags & TF_PASTE_LEFT) {
        memcpy(out, " ##", 3);
        out += 3;
    }
    return out;
}

const unsigned char *macro_definition_text(cpp_session *reader, const ident_node *node,
                                           const macro_record *macro)
{
    // The text is built in `reader->macro_buffer`, which only grows. The pointer returned is that
    // buffer, so the next call or `save_macro_parameter` overwrites it.
    bool traditional = macro->kind == MACRO_TRADITIONAL;
    unsigned extra = traditional ? 0 : extra_token_count(macro);
    unsigned count = macro->count - extra;
    const lexed_token *tokens = macro->replacement.tokens;

    // Ten bytes per name character leave room for `identifier_with_ucns`. The 2 cover the space
    // after the head and the final 0.
    size_t size = size_t(node->length) * 10 + 2;
    if (macro->function_like) {
        // N parameters need N-1 commas, two parentheses and at most three dots, which is 4 + N
        // bytes.
        size += 4;
        for (unsigned i = 0; i < macro->param_count; i++)
            size += macro->params.params[i]->length + 1;
    }
    if (traditional)
        size += trad_replacement_length(macro);
    else
        for (unsigned i = 0; i < macro->count; i++)
            size += token_text_bound(&tokens[i]);
    if (reader->macro_buffer_length < size) {
        reader->macro_buffer =
            static_cast<unsigned char *>(realloc_or_exit(reader->macro_buffer, size));
        reader->macro_buffer_length = uint32_t(size);
    }

    unsigned char *out = identifier_with_ucns(reader->macro_buffer, node);
    if (macro->function_like) {
        *out++ = '(';
        for (unsigned i = 0; i < macro->param_count; i++) {
            const ident_node *param = macro->params.params[i];
            // Example: x then `__VA_ARGS__` comes out as "(x,...)", while a named variadic
            // parameter args comes out as "(args...)".
            if (strcmp(param->text, "__VA_ARGS__") != 0) {
                memcpy(out, param->text, param->length);
                out += param->length;
            }
            if (i + 1 < macro->param_count)
                *out++ = ',';
            else if (macro->variadic) {
                memcpy(out, "...", 3);
                out += 3;
            }
        }
        *out++ = ')';
    }
    *out++ = ' ';
    if (traditional) {
        *trad_copy_replacement(macro, out) = 0;
        return reader->macro_buffer;
    }
    // Extra "##" tokens go back to the places they were written in.
    unsigned next_extra = count, position = 0;
    // POSITION counts tokens written, extras included. Example: ordinary a, b, c and one extra
    // with `paste_index` 1 are written in the order a, ##, b, c.
    for (unsigned i = 0; i < count; i++, position++) {
        while (next_extra < macro->count && tokens[next_extra].value.paste_index == position) {
            out = write_replacement_token(reader, &tokens[next_extra++], out);
            position++;
        }
        out = write_replacement_token(reader, &tokens[i], out);
    }
    *out = 0;
    return reader->macro_buffer;
}

}  // namespace orv
