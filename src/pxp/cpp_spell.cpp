// Token spelling, comparison and the spacing between output tokens.

#include "pxp/cpp_spell.h"

#include <cstring>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_named_operators.h"
#include "pxp/cpp_pool.h"
#include "pxp/cpp_session.h"
#include "support/assertion.h"
#include "support/chartab.h"

namespace orv {

// The digraph flag is checked first and indexes the six-row digraph table by kind minus OP_HASH,
// so it is only meaningful on OP_HASH to OP_CLOSE_BRACE: OP_OPEN_SQUARE (40) gives row 2, "<:".
// Otherwise a named operator answers with its name, and any other kind with its table text.
const char *token_kind_spelling(token_kind kind, uint16_t flags)
{
    if (flags & TF_DIGRAPH)
        return token_digraph_spellings[kind - OP_HASH];
    if (flags & TF_NAMED_OPERATOR)
        return cpp_named_operator_name(kind);
    return token_kind_table[kind].text;
}

size_t utf8_to_ucn(unsigned char *buffer, const unsigned char *text)
{
    // The sequence length is the count of leading one bits in the lead byte: 0xE2 has three, so
    // its character takes three bytes.
    unsigned char lead = text[0];
    size_t length = 1;
    for (unsigned char bit = 0x40; lead & bit; bit >>= 1)
        length++;
    // The mask keeps the payload bits of the lead byte. For "é" (C3 A9) it keeps 0x03 of 0xC3, and
    // the loop then makes (0x03 << 6) | 0x29 = 0xE9, written as \U000000e9.
    uint32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; i++) {
        // A byte not of the form 10xxxxxx breaks the sequence and is reported as a failed
        // assertion.
        if ((text[i] & 0xC0) != 0x80)
            report_failed_assertion("libpxp/lex", __LINE__, "utf8_to_ucn");
        value = (value << 6) | (text[i] & 0x3F);
    }
    static const char hex[] = "0123456789abcdef";
    buffer[0] = '\\';
    buffer[1] = 'U';
    // Eight lower-case hex digits, most significant nibble first. Nothing is NUL-terminated, and
    // BUFFER needs room for all ten bytes.
    for (int i = 0; i < 8; i++)
        buffer[2 + i] = hex[(value >> (28 - 4 * i)) & 0xF];
    return length;
}

// BUFFER needs up to ten bytes per byte of the name, the room token_spelling_bound gives. The
// result is not NUL-terminated.
unsigned char *identifier_with_ucns(unsigned char *buffer, const ident_node *node)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(node->text);
    const unsigned char *end = p + node->length;
    // Eight plain characters at a time while they last.
    while (end - p >= 8) {
        uint64_t word;
        memcpy(&word, p, 8);
        // Any byte with its top bit set belongs to a UTF-8 sequence, so the whole word is left to
        // the byte loop below.
        if ((word & 0x8080808080808080u) != 0)
            break;
        memcpy(buffer, &word, 8);
        p += 8;
        buffer += 8;
    }
    while (p < end) {
        if (*p < 0x80) {
            *buffer++ = *p++;
        } else {
            // The source advances by the sequence's length of two to four bytes, while the output
            // always grows by ten.
            p += utf8_to_ucn(buffer, p);
            buffer += 10;
        }
    }
    return buffer;
}

static unsigned char *copy_text(unsigned char *buffer, const char *text, size_t length)
{
    memcpy(buffer, text, length);
    return buffer + length;
}

// FOR_STRING picks the name as written, as stringizing needs it. Otherwise an identifier comes
// from its node, with non-ASCII characters as universal character names. Returns the end of what
// was written, without a terminator.
unsigned char *spell_token_into(cpp_session *reader, const lexed_token *token,
                                unsigned char *buffer, bool for_string)
{
    switch (token_category(token->kind)) {
    case TOKEN_CATEGORY_OPERATOR:
        if (token->flags & TF_NAMED_OPERATOR) {
            // Spelled as its name.
        } else if (token->flags & TF_DIGRAPH) {
            const char *text = token_kind_spelling(token->kind, token->flags);
            return copy_text(buffer, text, strlen(text));
        } else {
            // One to three bytes: copied by hand, not by a call.
            const token_kind_info &info = token_kind_table[token->kind];
            // Operator rows in the token kind table are one to three bytes long, so three stores
            // cover every case.
            buffer[0] = static_cast<unsigned char>(info.text[0]);
            if (info.length > 1) {
                buffer[1] = static_cast<unsigned char>(info.text[1]);
                if (info.length > 2)
                    buffer[2] = static_cast<unsigned char>(info.text[2]);
            }
            return buffer + info.length;
        }
        // A named operator is spelled from its name fields exactly like an identifier.
        [[fallthrough]];
    case TOKEN_CATEGORY_IDENTIFIER:
        if (for_string) {
            const ident_node *spelling = token->value.name.spelling;
            return copy_text(buffer, spelling->text, spelling->length);
        }
        return identifier_with_ucns(buffer, token->value.name.node);
    case TOKEN_CATEGORY_LITERAL:
        memcpy(buffer, token->value.literal.text, token->value.literal.length);
        return buffer + token->value.literal.length;
    default:
        // Kinds without a spelling, such as PADDING or MACRO_ARG, are an internal error. Nothing
        // is written, and BUFFER comes back unchanged.
        cpp_report(reader, CPP_DL_ICE, "unspellable token %s", token_kind_table[token->kind].text);
        return buffer;
    }
}

// Matches the non-string form of spell_token_into: operators by their spelling, literals by their
// text, and identifiers and named operators by their name with universal character names.
size_t token_spelled_length(const lexed_token *token)
{
    switch (token_category(token->kind)) {
    case TOKEN_CATEGORY_OPERATOR:
        if (token->flags & TF_NAMED_OPERATOR)
            break;
        return strlen(token_kind_spelling(token->kind, token->flags));
    case TOKEN_CATEGORY_IDENTIFIER:
        break;
    case TOKEN_CATEGORY_LITERAL:
        return token->value.literal.length;
    default:
        return 0;
    }
    // Each character of two to four bytes becomes ten.
    const ident_node *node = token->value.name.node;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(node->text);
    const unsigned char *end = p + node->length;
    size_t length = node->length;
    // Each lead byte (0xC0 and up) adds ten, and every non-ASCII byte removes one. For "é" (C3 A9)
    // that is 2 + 10 - 1 - 1 = 10, the length of \U000000e9.
    for (; p < end; p++) {
        if (*p >= 0xC0)
            length += 10;
        if (*p >= 0x80)
            length--;
    }
    return length;
}

const unsigned char *token_text_of(cpp_session *reader, const lexed_token *token)
{
    // The room is token_spelling_bound plus one for the terminator, taken from the unaligned pool
    // rather than owned by the caller.
    unsigned char *start = unaligned_pool_alloc(reader, token_spelling_bound(token) + 1);
    unsigned char *end = spell_token_into(reader, token, start, false);
    *end = 0;
    return start;
}

// Writes the same bytes as spell_token_into without FOR_STRING, straight onto STREAM, and writes
// nothing for kinds without a spelling.
void write_token(const lexed_token *token, std::FILE *stream)
{
    uint8_t category = token_category(token->kind);
    if (category == TOKEN_CATEGORY_OPERATOR && !(token->flags & TF_NAMED_OPERATOR)) {
        fputs(token_kind_spelling(token->kind, token->flags), stream);
    } else if (category == TOKEN_CATEGORY_OPERATOR || category == TOKEN_CATEGORY_IDENTIFIER) {
        const ident_node *node = token->value.name.node;
        const unsigned char *p = reinterpret_cast<const unsigned char *>(node->text);
        const unsigned char *end = p + node->length;
        // Each run of plain characters in one write, each other character
        // as its universal character name.
        while (p < end) {
            const unsigned char *run = p;
            while (p < end && *p < 0x80)
                p++;
            if (p > run)
                fwrite(run, 1, size_t(p - run), stream);
            if (p < end) {
                unsigned char ucn[10];
                p += utf8_to_ucn(ucn, p);
                fwrite(ucn, 1, 10, stream);
            }
        }
    } else if (category == TOKEN_CATEGORY_LITERAL) {
        fwrite(token->value.literal.text, 1, token->value.literal.length, stream);
    }
}

bool tokens_equivalent(const lexed_token *a, const lexed_token *b)
{
    // Flags are compared whole, so a digraph differs from its plain spelling, and any change of
    // spacing or other flag makes the tokens differ.
    if (a->kind != b->kind || a->flags != b->flags)
        return false;
    switch (token_category(a->kind)) {
    case TOKEN_CATEGORY_OPERATOR:
        // Two "##" tokens match only at the same index in their definitions.
        return a->kind != OP_PASTE || a->value.paste_index == b->value.paste_index;
    case TOKEN_CATEGORY_IDENTIFIER:
        // Identifiers match by node pointer and by written-spelling pointer, not by comparing
        // text.
        return a->value.name.node == b->value.name.node &&
               a->value.name.spelling == b->value.name.spelling;
    case TOKEN_CATEGORY_LITERAL:
        return a->value.literal.length == b->value.literal.length &&
               memcmp(a->value.literal.text, b->value.literal.text, a->value.literal.length) == 0;
    default:
        // Among the remaining kinds only MACRO_ARG carries a value to compare; the rest are equal
        // once kind and flags agree.
        return a->kind != TOKEN_MACRO_ARG ||
               (a->value.macro_arg.index == b->value.macro_arg.index &&
                a->value.macro_arg.spelling == b->value.macro_arg.spelling);
    }
}

// Strings and character literals, plain, prefixed or with a suffix: with
// user-defined literals a name right after one becomes its suffix.
static bool is_quoted_literal_kind(token_kind kind)
{
    // Covers CHAR to UTF8CHAR, STRING to UTF8STRING and every USERDEF kind; NUMBER, OTHER,
    // OBJC_STRING and HEADER_NAME are left out.
    return (kind >= TOKEN_CHAR && kind <= TOKEN_UTF8CHAR) ||
           (kind >= TOKEN_STRING && kind <= TOKEN_UTF8STRING) ||
           (kind >= TOKEN_CHAR_USERDEF && kind <= TOKEN_UTF8STRING_USERDEF);
}

// The first byte of the token's spelling, or -1 for kinds never written.
static int spelling_first_char(const lexed_token *token)
{
    if (token->flags & TF_NAMED_OPERATOR ||
        token_category(token->kind) == TOKEN_CATEGORY_IDENTIFIER)
        return static_cast<unsigned char>(token->value.name.node->text[0]);
    switch (token_category(token->kind)) {
    case TOKEN_CATEGORY_OPERATOR:
        // Only the digraph bit is passed on, since named operators were handled above.
        return static_cast<unsigned char>(
            token_kind_spelling(token->kind, token->flags & TF_DIGRAPH)[0]);
    case TOKEN_CATEGORY_LITERAL:
        // An empty literal has no first byte and gives -1.
        return token->value.literal.length != 0 ? token->value.literal.text[0] : -1;
    default:
        return -1;
    }
}

// Characters that continue an identifier or a number written before them:
// letters, digits, '_', '$' where it is an identifier character, the
// backslash of a universal character name and any byte of a UTF-8 sequence.
static bool continues_word(cpp_session *reader, int c)
{
    // The -1 that spelling_first_char returns for unwritten kinds never continues a word.
    return c >= 0 && (char_is_ident_char(static_cast<unsigned char>(c)) || c == '\\' || c >= 0x80 ||
                      (c == '$' && reader->settings.dollars_in_identifiers));
}

bool tokens_need_space(cpp_session *reader, const lexed_token *first, const lexed_token *second)
{
    // Named operators count as names on either side, since they are written as words.
    token_kind a = first->flags & TF_NAMED_OPERATOR ? TOKEN_NAME : first->kind;
    token_kind b = second->flags & TF_NAMED_OPERATOR ? TOKEN_NAME : second->kind;
    int c = spelling_first_char(second);
    bool word = continues_word(reader, c);

    // Kinds 0 to 13 followed by "=" would merge into a comparison or a compound assignment: "<"
    // then "=" reads as "<=", and "=" then "=" reads as "==".
    if (a <= OP_LSHIFT && c == '=')
        return true;
    // Each case lists the first characters that would extend FIRST into a longer punctuator or a
    // comment. For example, ">" and ">" make ">>", "<=" and ">" make "<=>", "-" and ">" make "->",
    // "/" followed by "/" or "*" starts a comment, and ":" and ":" make "::".
    switch (a) {
    case OP_GREATER:
    case OP_LESS_EQ:
        return c == '>';
    case OP_LESS:
        return c == '<' || c == ':' || c == '%';
    case OP_PLUS:
        return c == '+';
    case OP_MINUS:
        return c == '-' || c == '>';
    case OP_DIV:
        return c == '/' || c == '*';
    case OP_MOD:
    case OP_COLON:
        return c == ':' || c == '>';
    case OP_AND:
        return c == '&';
    case OP_OR:
        return c == '|';
    case OP_DEREF:
        return c == '*';
    case OP_DOT:
        // A "." before a number would join it, since ".5" is a single preprocessing number.
        return c == '.' || c == '%' || c == '*' || b == TOKEN_NUMBER;
    case OP_HASH:
        return c == '#' || c == '%';
    case OP_OPEN_SQUARE:
        // "<:" and ":" would read as "<" "::".
        return (first->flags & TF_DIGRAPH) && c == ':';
    case TOKEN_NAME:
    case TOKEN_AT_NAME:
        // A name runs on into a word or a number, or prefixes a literal.
        return word || c == '\'' || c == '"';
    case TOKEN_NUMBER:
        // A preprocessing number takes in words, '.', signs after an
        // exponent and, with digit separators, quotes.
        return word || c == '.' || c == '+' || c == '-' ||
               (c == '\'' && reader->settings.digit_separators);
    case TOKEN_OTHER: {
        const unsigned char *text = first->value.literal.text;
        // The last byte is read at length minus one, so an OTHER token is taken to hold at least
        // one byte.
        unsigned char last = text[first->value.literal.length - 1];
        // An unterminated quote runs to the end of the line; a backslash
        // or a UTF-8 character may start a name with what follows.
        return text[0] == '\'' || text[0] == '"' || (word && (last == '\\' || last >= 0x80)) ||
               (reader->settings.objc_mode && text[0] == '@' &&
                (b == TOKEN_NAME || b == TOKEN_STRING));
    }
    default:
        // A suffix starts with a non-digit; one already written takes
        // digits too.
        return is_quoted_literal_kind(a) && reader->settings.user_literals && word &&
               (a >= TOKEN_CHAR_USERDEF || !char_is_digit(static_cast<unsigned char>(c)));
    }
}

bool cpp_token_is_identifier(const lexed_token *token, const char *text)
{
    // Only TOKEN_NAME tokens qualify; a named operator keeps its operator kind and never matches.
    // The node's text is compared as a NUL-terminated string.
    return token->kind == TOKEN_NAME && strcmp(token->value.name.node->text, text) == 0;
}

}  // namespace orv
