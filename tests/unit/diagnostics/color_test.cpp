/*
 * Tests the colour table and the terminal choices: the start and end sequences for each name, how
 * ORV_COLORS overrides entries, when colouring is on in the never, always and auto modes, and
 * which hyperlink format the environment and a terminal select. Each test sets the table, the
 * environment variables and the descriptors it depends on through the scoped helpers from
 * test_support.h.
 */
#include "diagnostics/color.h"

#include <cstring>

#include <gtest/gtest.h>

#include "test_support.h"

namespace orv {
namespace {

using test::color_table_guard;
using test::descriptor_on_pty;
using test::scoped_env;

// Asks for a name's start with colouring on, passing the name's whole length.
const char *start_of(const char *name)
{
    return color_start_sequence(true, name, std::strlen(name));
}

TEST(ColorTable, DefaultsAndEndSequence)
{
    color_table_guard guard;
    EXPECT_STREQ(start_of("error"), "\33[01;31m\33[K");
    EXPECT_STREQ(start_of("warning"), "\33[01;35m\33[K");
    EXPECT_STREQ(start_of("note"), "\33[01;36m\33[K");
    EXPECT_STREQ(start_of("locus"), "\33[01m\33[K");
    EXPECT_STREQ(start_of("quote"), "\33[01m\33[K");
    EXPECT_STREQ(start_of("type-diff"), "\33[01;32m\33[K");
    EXPECT_STREQ(start_of("nonesuch"), "");
    // The length bounds the lookup: only the first 5 bytes of "errorX" are compared, so the entry
    // found is error's.
    EXPECT_STREQ(color_start_sequence(true, "errorX", 5), "\33[01;31m\33[K");
    EXPECT_STREQ(color_start_sequence(false, "error", 5), "");
    EXPECT_STREQ(color_end_sequence(true), "\33[m\33[K");
    EXPECT_STREQ(color_end_sequence(false), "");
    // Entry 15 has a null name, which ends the table.
    EXPECT_EQ(color_table[15].name, nullptr);
}

// One ORV_COLORS value, whether read_color_overrides accepts it, and the starts of error and
// warning expected afterwards.
struct override_case {
    const char *value;
    bool result;
    const char *error;
    const char *warning;
};

TEST(ColorTable, OverridesFromOrvColors)
{
    // As the rows expect: an empty value gives warning the end sequence; a bad value ("01x",
    // "1=2") or an empty name changes nothing, and a bad entry stops the entries after it, so the
    // second "warning=7" is not applied; unknown names and entries without '=' are skipped; an
    // empty variable returns false.
    const override_case cases[] = {
        {"error=01;32:warning=", true, "\33[01;32m\33[K", "\33[m\33[K"},
        {"=01;32", true, "\33[01;31m\33[K", "\33[01;35m\33[K"},
        {"error=01x", true, "\33[01;31m\33[K", "\33[01;35m\33[K"},
        {"warning=4:error=01x:warning=7", true, "\33[01;31m\33[K", "\33[4m\33[K"},
        {"error=1=2", true, "\33[01;31m\33[K", "\33[01;35m\33[K"},
        {"bogus=1:note:warning=33", true, "\33[01;31m\33[K", "\33[33m\33[K"},
        {"", false, "\33[01;31m\33[K", "\33[01;35m\33[K"},
    };
    for (const override_case &c : cases) {
        SCOPED_TRACE(c.value);
        color_table_guard guard;
        scoped_env env("ORV_COLORS", c.value);
        EXPECT_EQ(read_color_overrides(), c.result);
        EXPECT_STREQ(start_of("error"), c.error);
        EXPECT_STREQ(start_of("warning"), c.warning);
    }
    // An unset variable counts as success and changes nothing.
    scoped_env env("ORV_COLORS", nullptr);
    EXPECT_TRUE(read_color_overrides());
}

// Never is always off; always is on unless ORV_COLORS is empty; auto needs standard error on a
// terminal and TERM set to something other than "dumb".
TEST(ColorInit, ModesNeverAlwaysAuto)
{
    color_table_guard guard;
    scoped_env colors("ORV_COLORS", nullptr);
    scoped_env term("TERM", "xterm");
    EXPECT_FALSE(colorize_init(COLOR_MODE_NEVER));
    EXPECT_TRUE(colorize_init(COLOR_MODE_ALWAYS));
    {
        scoped_env empty("ORV_COLORS", "");
        EXPECT_FALSE(colorize_init(COLOR_MODE_ALWAYS));
    }
    // Standard error of a test run is no terminal here unless put on one.
    descriptor_on_pty pty(2, 80);
    ASSERT_TRUE(pty.ok());
    EXPECT_TRUE(colorize_init(COLOR_MODE_AUTO));
    {
        scoped_env dumb("TERM", "dumb");
        EXPECT_FALSE(colorize_init(COLOR_MODE_AUTO));
    }
    {
        scoped_env unset("TERM", nullptr);
        EXPECT_FALSE(colorize_init(COLOR_MODE_AUTO));
    }
}

// Standard error is swapped for a pipe's writing end only while both choices are made, and it is
// put back before the checks so that their messages reach the real stream.
TEST(ColorInit, AutoIsOffWhenStandardErrorIsAPipe)
{
    scoped_env term("TERM", "xterm");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int saved = dup(2);
    dup2(fds[1], 2);
    bool on = colorize_init(COLOR_MODE_AUTO);
    int url = determine_url_format(COLOR_MODE_AUTO);
    dup2(saved, 2);
    close(saved);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(on);
    EXPECT_EQ(url, URL_FORMAT_NONE);
}

struct url_case {
    const char *orv_urls;
    const char *term_urls;
    int expected;
};

// ORV_URLS wins over TERM_URLS ("no" with "st" gives none, "yes" with "no" gives BEL); an empty
// ORV_URLS gives none; with neither set the format is BEL. Always mode follows the environment,
// and never mode always gives none.
TEST(UrlFormat, FromEnvironment)
{
    const url_case cases[] = {
        {nullptr, nullptr, URL_FORMAT_BEL}, {"", nullptr, URL_FORMAT_NONE},
        {"no", "st", URL_FORMAT_NONE},      {"st", nullptr, URL_FORMAT_ST},
        {"bel", nullptr, URL_FORMAT_BEL},   {nullptr, "st", URL_FORMAT_ST},
        {nullptr, "no", URL_FORMAT_NONE},   {"yes", "no", URL_FORMAT_BEL},
    };
    for (const url_case &c : cases) {
        scoped_env a("ORV_URLS", c.orv_urls);
        scoped_env b("TERM_URLS", c.term_urls);
        EXPECT_EQ(url_format_from_environment(), c.expected);
        EXPECT_EQ(determine_url_format(COLOR_MODE_ALWAYS), c.expected);
        EXPECT_EQ(determine_url_format(COLOR_MODE_NEVER), URL_FORMAT_NONE);
    }
}

struct auto_url_case {
    const char *term;
    const char *colorterm;
    const char *orv_urls;
    int expected;
};

// With standard error on an 80-column terminal and TERM_URLS unset, auto gives BEL for
// xterm-256color or COLORTERM=truecolor, and ORV_URLS=st selects ST; the two rows whose COLORTERM
// names a terminal turn links off; TERM dumb or unset gives none.
TEST(UrlFormat, AutoOnATerminal)
{
    const auto_url_case cases[] = {
        {"xterm-256color", nullptr, nullptr, URL_FORMAT_BEL},
        {"xterm", nullptr, nullptr, URL_FORMAT_NONE},
        {"linux", nullptr, nullptr, URL_FORMAT_NONE},
        {"xterm", "truecolor", nullptr, URL_FORMAT_BEL},
        {"xterm", nullptr, "st", URL_FORMAT_ST},
        {"xterm", "gnome-terminal", "st", URL_FORMAT_NONE},
        {"xterm-256color", "xfce4-terminal", nullptr, URL_FORMAT_NONE},
        {"dumb", nullptr, "st", URL_FORMAT_NONE},
        {nullptr, nullptr, "st", URL_FORMAT_NONE},
    };
    descriptor_on_pty pty(2, 80);
    ASSERT_TRUE(pty.ok());
    scoped_env term_urls("TERM_URLS", nullptr);
    for (const auto_url_case &c : cases) {
        scoped_env term("TERM", c.term);
        scoped_env colorterm("COLORTERM", c.colorterm);
        scoped_env orv_urls("ORV_URLS", c.orv_urls);
        EXPECT_EQ(determine_url_format(COLOR_MODE_AUTO), c.expected)
            << (c.term ? c.term : "-") << " " << (c.colorterm ? c.colorterm : "-");
    }
}

// Unknown mode values end through the assertion path with status 4, and the message names the
// function.
TEST(ColorInitDeathTest, UnknownModesAreFatalAssertions)
{
    EXPECT_EXIT(colorize_init(3), testing::ExitedWithCode(4), "in colorize_init");
    EXPECT_EXIT(determine_url_format(-1), testing::ExitedWithCode(4), "in determine_url_format");
}

}  // namespace
}  // namespace orv
