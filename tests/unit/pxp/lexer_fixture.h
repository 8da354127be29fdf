// A reader made by cpp_new_session with a line table of its own, lexing
// texts given as strings; each text is entered as a file would be (a
// writable copy whose limit holds the ending new-line).
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "pxp/pxp.h"
#include "reader_fixture.h"

// A text and the tokens it lexes to (as lexer_fixture::describe names them).
struct lex_case {
    const char *text;
    const char *tokens;
};

struct lexer_fixture : reader_fixture {
    orv::linemap_table table = {};

    lexer_fixture()
    {
        orv::linemap_table_init(&table, orv::BUILTINS_LOCATION);
        reader->line_table = &table;
        orv::cpp_apply_settings(reader);
        orv::cpp_setup_charsets(reader);
    }
    ~lexer_fixture() override
    {
        while (reader->buffer != nullptr)
            orv::cpp_leave_buffer(reader);
        orv::linemap_free_table(&table);
    }

    // Enters TEXT as the input, in a file map "t.c" (the main file).
    void enter(const std::string &text)
    {
        unsigned char *copy = static_cast<unsigned char *>(malloc(text.size() + 1));
        memcpy(copy, text.data(), text.size());
        copy[text.size()] = '\n';
        orv::cpp_notify_file_change(
            reader, table.file_maps_used == 0 ? orv::LC_ENTER : orv::LC_RENAME, "t.c", 1, 0);
        orv::source_buffer *buffer = orv::cpp_enter_buffer(reader, copy, text.size(), false);
        buffer->to_free = copy;
        buffer->flags |= orv::BUFFER_RETURN_AT_END;
    }

    // How a test names a token: punctuators by their spelling, identifiers
    // by their name, the rest as KIND(text).
    static std::string describe(const orv::lexed_token *t)
    {
        using namespace orv;
        uint8_t category = token_category(t->kind);
        if (category == TOKEN_CATEGORY_OPERATOR && !(t->flags & TF_NAMED_OPERATOR))
            return token_kind_spelling(t->kind, t->flags);
        if (t->kind == TOKEN_NAME || (t->flags & TF_NAMED_OPERATOR))
            return t->value.name.node->text;
        std::string name = token_kind_table[t->kind].text;
        if (category == TOKEN_CATEGORY_LITERAL)
            return name + "(" +
                   std::string(reinterpret_cast<const char *>(t->value.literal.text),
                               t->value.literal.length) +
                   ")";
        return name;
    }

    // The tokens of the rest of the input, separated by spaces.
    std::string rest()
    {
        std::string all;
        for (;;) {
            const orv::lexed_token *t = orv::_cpp_lex_token(reader);
            if (t->kind == orv::TOKEN_EOF)
                return all;
            if (!all.empty())
                all += ' ';
            all += describe(t);
        }
    }

    // Checks each case.
    void expect_lexes(std::initializer_list<lex_case> cases)
    {
        for (const lex_case &c : cases)
            EXPECT_EQ(lex(c.text), c.tokens) << c.text;
    }

    // The tokens of TEXT entered as a file's last line.
    std::string lex(const std::string &text)
    {
        enter(text + "\n");
        return rest();
    }
};
