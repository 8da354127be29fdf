// A reader with a line table for the macro tests: definitions are built
// from the text after "#define", and texts are read back as fully expanded
// token spellings.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "locations/rich_location.h"
#include "pxp/cpp_buffer.h"
#include "pxp/cpp_buffer_stack.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_lex.h"
#include "pxp/cpp_lex_ident.h"
#include "pxp/cpp_lex_stream.h"
#include "pxp/cpp_macro_def.h"
#include "pxp/cpp_macro_record.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "pxp/pxp.h"

// A fixture for the macro tests. Diagnostics are formatted into one string with a line per
// message, each line starting with its level, and reported() drains that string.
struct macro_fixture : testing::Test {
    orv::linemap_table table;
    orv::cpp_session *reader;
    std::string diagnostics;
    // The diagnostic hook is a plain function, so it reaches the running fixture through this
    // pointer; the constructor sets it and the destructor clears it.
    static macro_fixture *current;

    explicit macro_fixture(int language = orv::CPP_LANG_GNUCXX17)
    {
        current = this;
        orv::linemap_table_init(&table, 1);
        // The session gets this fixture's line table, so that lexed tokens have locations in it.
        reader = orv::cpp_new_session(language, nullptr, &table);
        reader->hooks.diagnostic = record;
        // A file map for "main.c" is entered at once, so that every buffer lexed later lies inside
        // a file.
        orv::cpp_notify_file_change(reader, orv::LC_ENTER, "main.c", 1, 0);
    }
    ~macro_fixture() override
    {
        orv::cpp_free_session(reader);
        orv::linemap_free_table(&table);
        current = nullptr;
    }

    // The message is formatted into 512 bytes, and vsnprintf cuts anything longer. Formatting uses
    // a copy of the list, so the caller's va_list stays usable. Returning true reports the
    // diagnostic as handled.
    static bool record(orv::cpp_session *, int level, int, orv::annotated_location *,
                       const char *message, va_list *args)
    {
        va_list copy;
        va_copy(copy, *args);
        char text[512];
        vsnprintf(text, sizeof text, message, copy);
        va_end(copy);
        current->diagnostics += std::to_string(level) + ": " + text + "\n";
        return true;
    }
    std::string reported()
    {
        std::string all;
        // Swapping hands back the text and leaves the record empty for the next drain.
        all.swap(diagnostics);
        return all;
    }

    // Runs "#define TEXT"; false when the definition was refused.
    bool define(const std::string &text)
    {
        std::string line = text + "\n";
        // The length passed leaves out the new-line, so it lies just past the buffer's limit. The
        // buffer is left at the end of this call, so line outlives it.
        orv::cpp_enter_buffer(reader, reinterpret_cast<const unsigned char *>(line.data()),
                              text.size(), true);
        // The definition is read as a directive: the flag and the directive line are set before
        // the name is lexed, and the flag is cleared after the body is built.
        reader->state.in_directive = 1;
        reader->directive_line = table.top_line_location;
        orv::clean_physical_line(reader);
        const orv::lexed_token *name = orv::lex_one_token(reader);
        EXPECT_EQ(name->kind, orv::TOKEN_NAME) << text;
        bool built = orv::build_macro_definition(reader, name->value.name.node);
        reader->state.in_directive = 0;
        orv::cpp_leave_buffer(reader);
        return built;
    }
    orv::ident_node *node(const char *name)
    {
        return orv::cpp_find_identifier(reader, name, strlen(name));
    }
    // Removes the macro definition from the named node.
    void undef(const char *name) { orv::free_macro_definition(node(name)); }

    // The spellings of TEXT's tokens after expansion, one space apart;
    // padding is left out.
    std::string expand(const std::string &text, bool expanding = true)
    {
        std::string line = text + "\n";
        // Here the new-line is inside the buffer. BUFFER_RETURN_AT_END makes cpp_next_token return
        // TOKEN_EOF at the end of this text, which ends the loop.
        orv::source_buffer *buffer = orv::cpp_enter_buffer(
            reader, reinterpret_cast<const unsigned char *>(line.data()), line.size(), true);
        buffer->flags |= orv::BUFFER_RETURN_AT_END;
        // The counter is raised and lowered again, so tokens() shows the text unexpanded and later
        // calls still expand.
        if (!expanding)
            reader->state.prevent_expansion++;
        std::string out;
        for (;;) {
            const orv::lexed_token *token = orv::cpp_next_token(reader);
            if (token->kind == orv::TOKEN_EOF)
                break;
            if (token->kind == orv::TOKEN_PADDING)
                continue;
            if (!out.empty())
                out += ' ';
            out += reinterpret_cast<const char *>(orv::token_text_of(reader, token));
        }
        if (!expanding)
            reader->state.prevent_expansion--;
        return out;
    }
    // TEXT's own tokens, spelt as expand() spells them.
    std::string tokens(const std::string &text) { return expand(text, false); }
};

// The definition of the static member, declared inline so the header can appear in several test
// files.
inline macro_fixture *macro_fixture::current;

// Rich locations call this expansion; these tests need no real result.
orv::location_parts orv::client_resolve_spelling_location(orv::location_t, int)
{
    return {};
}
