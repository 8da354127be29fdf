/*
 * Tests substring_location, which turns a character range inside a string literal's value (a
 * caret, start and end index) into source line:column positions. The fixture writes a small C
 * file, maps its lines and opens a preprocessor session with its charsets set up. Its locate
 * method calls substring_location and returns either the error text or the caret, start and finish
 * that where resolves. Pieces of a concatenated literal are read as one only after
 * record_string_concatenation has put them in the registry.
 */
#include "frontend/substring_location.h"

#include <string>

#include "diagnostics/location_expand.h"
#include "diagnostics/source_fixture.h"
#include "pxp/pxp.h"

using namespace orv;
using orv::test::source_files;

namespace {

// A file of string literals, its line table and a reader.
struct Substring : testing::Test, source_files {
    cpp_session *reader;
    string_join_registry registry;

    Substring()
    {
        const char *path = write_file("s.c", "s = \"hello\";\n"
                                             "e = \"a\\x41z\";\n"
                                             "c = \"ab\"\n"
                                             "    \"cd\";\n"
                                             "\n");
        map_lines(path, 6);
        reader = cpp_new_session(CPP_LANG_GNUCXX17, nullptr, &table);
        cpp_setup_charsets(reader);
    }
    ~Substring() override { cpp_free_session(reader); }

    // "line:column" of the caret, the start and the finish of OUT.
    std::string where(location_t out)
    {
        location_span span = linemap_location_span(&table, out);
        std::string text;
        for (location_t point : {out, span.start, span.finish}) {
            location_parts parts = resolve_spelling_location(point, LOCATION_ASPECT_CARET);
            text += " " + std::to_string(parts.line) + ":" + std::to_string(parts.column);
        }
        return text;
    }

    std::string locate(location_t string, int caret, int start, int end)
    {
        location_t out = 0;
        const char *error =
            substring_location(reader, &registry, string, TOKEN_STRING, caret, start, end, &out);
        // A null error means success; each of the three positions then starts with a space, as in
        // " 1:7 1:6 1:10".
        return error != nullptr ? error : where(out);
    }
};

TEST_F(Substring, CharactersOfAPlainLiteral)
{
    location_t hello = range(1, 5, 5, 11);
    EXPECT_EQ(locate(hello, 1, 0, 4), " 1:7 1:6 1:10");
    EXPECT_EQ(locate(hello, 4, 4, 4), " 1:10 1:10 1:10");
    EXPECT_EQ(locate(hello, 5, 0, 5), " 1:11 1:6 1:11") << "the terminator is at the closing quote";
}

TEST_F(Substring, AnEscapeSequenceSpansItsSpelling)
{
    // Index 1 is the escape, spelled over columns 7 to 10; indices 0 to 2 run from 'a' at 6 to 'z'
    // at 11.
    location_t escaped = range(2, 5, 5, 12);
    EXPECT_EQ(locate(escaped, 1, 1, 1), " 2:7 2:7 2:10");
    EXPECT_EQ(locate(escaped, 0, 0, 2), " 2:6 2:6 2:11");
}

TEST_F(Substring, ARecordedConcatenationIsReadPieceByPiece)
{
    // Unregistered, the first piece holds only "ab" plus its terminator, so end index 3 fails.
    // Once registered, caret 2 ('c') is 4:6, start 1 ('b') is 3:7 and end 3 ('d') is 4:7.
    location_t pieces[2] = {range(3, 5, 5, 8), range(4, 5, 5, 8)};
    EXPECT_EQ(locate(pieces[0], 2, 2, 3), "end_idx out of range") << "one piece unregistered";
    record_string_concatenation(&registry, 2, pieces);
    EXPECT_EQ(locate(pieces[0], 2, 1, 3), " 4:6 3:7 4:7");
}

TEST_F(Substring, Failures)
{
    location_t hello = range(1, 5, 5, 11);
    struct {
        location_t string;
        int caret, start, end;
        const char *error;
    } cases[] = {
        {0, 0, 0, 0, "unknown location"},
        {linemap_attach_range(&table, at(1, 5), at(1, 5), at(2, 12), nullptr), 0, 0, 0,
         "range endpoints are on different lines"},
        {range(6, 1, 1, 3), 0, 0, 0, "unable to read source line"},
        // The line "s = \"hello\";" has 12 bytes.
        {range(1, 5, 5, 13), 0, 0, 0, "line is not wide enough"},
        {range(1, 1, 1, 3), 0, 0, 0, "cpp_interpret_string_1 failed"},
        {hello, 6, 0, 0, "caret_idx out of range"},
        {hello, -1, 0, 0, "caret_idx out of range"},
        {hello, 0, 6, 0, "start_idx out of range"},
        {hello, 0, 0, 6, "end_idx out of range"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(locate(c.string, c.caret, c.start, c.end), c.error) << c.error;

    // Each setting is changed on its own, so that every failure is reached separately.
    cpp_session_settings(reader)->track_macro_expansion = 1;
    EXPECT_EQ(locate(hello, 0, 0, 0), "track_macro_expansion != 2");
    cpp_session_settings(reader)->track_macro_expansion = 2;
    table.saw_line_directive = true;
    EXPECT_EQ(locate(hello, 0, 0, 0), "seen line directive");

    // A null registry ends the process with status 4 and a message that names substring_location.
    EXPECT_EXIT(substring_location(reader, nullptr, hello, TOKEN_STRING, 0, 0, 0, nullptr),
                testing::ExitedWithCode(4), "in substring_location");
}

}  // namespace
