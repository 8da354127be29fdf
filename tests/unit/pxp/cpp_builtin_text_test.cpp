/*
 * Checks the text that _cpp_builtin_macro_text produces for each built-in macro kind. Date and
 * time come from a source-date-epoch hook or the local clock, and the file timestamp comes from
 * the status kept on the cached file. The tests also cover the counter, the standard flag,
 * attribute queries through hooks, the base file name with its escaping, the line, the file and
 * the include level. The fixture's expand builds an identifier node for a kind and returns its
 * expansion as a string, while diagnostics collect in reported(). Texts of question marks take the
 * place of a time that cannot be converted.
 */
#include "pxp/cpp_builtin_text.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_pool.h"
#include "reader_fixture.h"

using namespace orv;

namespace {

struct BuiltinText : reader_fixture {
    // One node per kind, indexed by the builtin value, so every kind used must be below 16.
    ident_node nodes[16] = {};
    std::string expand(uint16_t kind)
    {
        ident_node *node = &nodes[kind];
        // The node's name is looked up in builtin_macro_table; a kind missing from the table keeps
        // whatever text the node already had.
        for (const builtin_macro &row : builtin_macro_table)
            if (row.kind == kind)
                node->text = row.name;
        node->kind = IDENT_BUILTIN_MACRO;
        node->value.builtin = kind;
        return reinterpret_cast<const char *>(_cpp_builtin_macro_text(reader, node, 0));
    }
};

}  // namespace

TEST_F(BuiltinText, DateAndTimeFromTheSourceDateEpoch)
{
    // Static because the hook is a captureless lambda; it is reset to 0 on each run.
    static int asked;
    asked = 0;
    reader->hooks.source_date_epoch = [](cpp_session *) -> time_t {
        asked++;
        return 0;
    };
    // The hook's 0 seconds is formatted in UTC, and the day of the month is padded with a space to
    // two characters.
    std::string date = expand(BUILTIN_DATE);
    EXPECT_EQ(date, "\"Jan  1 1970\"");
    EXPECT_EQ(expand(BUILTIN_TIME), "\"00:00:00\"");
    // The hook is asked only once: the later date and time expansions reuse the time read the
    // first time.
    EXPECT_EQ(expand(BUILTIN_DATE), date);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(reported(), "");
    // With warn_date_time set, each later use of the time or date macros is diagnosed.
    reader->settings.warn_date_time = 1;
    expand(BUILTIN_TIME);
    EXPECT_EQ(reported(), "0: macro \"__TIME__\" might prevent reproducible builds\n");
}

TEST_F(BuiltinText, DateFallsBackWhenTheTimeCannotBeConverted)
{
    // LLONG_MAX seconds overflows the calendar conversion, so EOVERFLOW is reported and both
    // macros fall back to question marks.
    reader->source_date_epoch = LLONG_MAX;
    EXPECT_EQ(expand(BUILTIN_DATE), "\"??? ?? ????\"");
    EXPECT_EQ(expand(BUILTIN_TIME), "\"??:??:??\"");
    EXPECT_EQ(reported(), "0: could not determine date and time: " +
                              std::string(strerror(EOVERFLOW)) + " (EOVERFLOW)\n");
}

TEST_F(BuiltinText, LocalTimeWithoutAnEpoch)
{
    std::string date = expand(BUILTIN_DATE);
    // A quoted "Mmm dd yyyy" is 13 characters and a quoted "hh:mm:ss" is 10, whatever the clock
    // says.
    ASSERT_EQ(date.size(), 13u);
    EXPECT_EQ(date.front(), '"');
    EXPECT_EQ(expand(BUILTIN_TIME).size(), 10u);
}

// The time comes from the status read when the file was opened (standard
// input has no path to ask again).
TEST_F(BuiltinText, Timestamp)
{
    EXPECT_EQ(expand(BUILTIN_TIMESTAMP), "1") << "a buffer without a file";
    cached_file file = {};
    file.path = "";
    file.status.modification_time = 86400 * 365;  // 1971-01-01 UTC
    source_buffer buffer = {};
    buffer.file = &file;
    reader->buffer = &buffer;
    // TZ is set to UTC so the formatted text does not depend on the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(expand(BUILTIN_TIMESTAMP), "\"Fri Jan  1 00:00:00 1971\"");
    file.status.modification_time = 0;
    // The text is stored in the buffer, so the new time is ignored until buffer.timestamp is
    // cleared.
    EXPECT_EQ(expand(BUILTIN_TIMESTAMP), "\"Fri Jan  1 00:00:00 1971\"") << "made once";
    // A time the calendar cannot hold.
    file.status.modification_time = INT64_MAX;
    buffer.timestamp = nullptr;
    EXPECT_EQ(expand(BUILTIN_TIMESTAMP), "\"??? ??? ?? ??:??:?? ????\"");
    EXPECT_EQ(reported(), "0: could not determine file timestamp: " +
                              std::string(strerror(EOVERFLOW)) + " (EOVERFLOW)\n");
    // TZ is removed again so later tests see the machine's zone.
    unsetenv("TZ");
    tzset();
    reader->buffer = nullptr;
}

TEST_F(BuiltinText, NumbersAndNames)
{
    // The counter starts at 0 and rises by one on each expansion.
    EXPECT_EQ(expand(BUILTIN_COUNTER), "0");
    EXPECT_EQ(expand(BUILTIN_COUNTER), "1");
    reader->settings.directives_only = 1;
    reader->state.in_directive = 1;
    // Inside a directive with directives_only, the counter still rises but a diagnostic is given.
    EXPECT_EQ(expand(BUILTIN_COUNTER), "2");
    EXPECT_EQ(reported(), "3: __COUNTER__ expanded inside directive with -fdirectives-only\n");

    EXPECT_EQ(expand(BUILTIN_STDC), "1");
    source_buffer buffer = {};
    // In a buffer with system_level 1 the standard flag expands to 0 instead of 1.
    buffer.system_level = 1;
    reader->buffer = &buffer;
    EXPECT_EQ(expand(BUILTIN_STDC), "0");
    reader->buffer = nullptr;

    // The attribute query returns the hook's number as text; with no has_builtin hook the answer
    // is 0.
    reader->hooks.has_attribute = [](cpp_session *) { return 201803; };
    EXPECT_EQ(expand(BUILTIN_HAS_ATTRIBUTE), "201803");
    EXPECT_EQ(expand(BUILTIN_HAS_BUILTIN), "0") << "no has-builtin hook";

    cached_file main_file = {};
    // Backslash and double quote are escaped, so dir\a"b.c becomes "dir\\a\"b.c" with surrounding
    // quotes.
    main_file.name = "dir\\a\"b.c";
    reader->main_file = &main_file;
    EXPECT_EQ(expand(BUILTIN_BASE_FILE), "\"dir\\\\a\\\"b.c\"");
    static const char remapped[] = "remapped.c";
    reader->hooks.context = const_cast<char *>(remapped);
    // remap_filename replaces the main file's name; hooks.context carries the replacement because
    // the lambda cannot capture.
    reader->hooks.remap_filename = [](cpp_session *session, const char *) {
        return static_cast<const char *>(session->hooks.context);
    };
    EXPECT_EQ(expand(BUILTIN_BASE_FILE), "\"remapped.c\"");

    // _Pragma is not expanded here: it gives 1 and an invalid built-in error.
    EXPECT_EQ(expand(BUILTIN_PRAGMA), "1");
    EXPECT_EQ(reported(), "4: invalid built-in macro \"_Pragma\"\n");
}

TEST_F(BuiltinText, LineFileAndIncludeLevel)
{
    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    reader->line_table = &table;
    // With only main.c entered the include level is 0, and entering a second file makes it 1.
    linemap_new_file_map(&table, LC_ENTER, 0, "main.c", 1);
    EXPECT_EQ(expand(BUILTIN_INCLUDE_LEVEL), "0");
    linemap_new_file_map(&table, LC_ENTER, 0, "dir/in\"c.h", 1);
    linemap_begin_line(&table, 12, 80);
    location_t here = linemap_column_location(&table, 4);
    ident_node *node = &nodes[BUILTIN_LINE];
    node->text = "__LINE__";
    node->value.builtin = BUILTIN_LINE;
    EXPECT_STREQ(reinterpret_cast<const char *>(_cpp_builtin_macro_text(reader, node, here)), "12");
    EXPECT_EQ(expand(BUILTIN_FILE), "\"dir/in\\\"c.h\"");
    EXPECT_EQ(expand(BUILTIN_INCLUDE_LEVEL), "1");
    // In traditional mode the location passed in is ignored and the table's highest line, 20, is
    // used.
    reader->settings.traditional = 1;
    linemap_begin_line(&table, 20, 80);
    EXPECT_STREQ(reinterpret_cast<const char *>(_cpp_builtin_macro_text(reader, node, here)), "20")
        << "traditional mode reads the highest line";
    linemap_free_table(&table);
}
