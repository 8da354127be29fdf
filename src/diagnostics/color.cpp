/*
 * Holds the terminal escape sequences that colour diagnostics, and decides from the mode and the
 * environment whether colours and OSC 8 hyperlinks are used. colorize_init runs the terminal test
 * and then read_color_overrides. That function parses ORV_COLORS and, through
 * apply_color_override, replaces rows of color_table with heap-allocated sequences that last for
 * the rest of the run. color_start_sequence and color_end_sequence then hand out those sequences,
 * or empty strings when colour is off. determine_url_format makes the matching choice for
 * hyperlinks.
 */
#include "diagnostics/color.h"

#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"
#include "support/assertion.h"
#include "support/chartab.h"
#include "support/xalloc.h"

namespace orv {

// Each row's sequence is the SGR code followed by ESC [K, which erases to the end of the line;
// name_length comes from the literal, so "error" gives 5.
#define COLOR_ROW(NAME, SGR)                                                                       \
    {                                                                                              \
        NAME, "\33[" SGR "m\33[K", sizeof(NAME) - 1, 0                                             \
    }

// The row with a null name ends every search loop over the table.
color_entry color_table[16] = {
    COLOR_ROW("error", "01;31"),      COLOR_ROW("warning", "01;35"),
    COLOR_ROW("note", "01;36"),       COLOR_ROW("range1", "32"),
    COLOR_ROW("range2", "34"),        COLOR_ROW("locus", "01"),
    COLOR_ROW("quote", "01"),         COLOR_ROW("path", "01;36"),
    COLOR_ROW("fixit-insert", "32"),  COLOR_ROW("fixit-delete", "31"),
    COLOR_ROW("diff-filename", "01"), COLOR_ROW("diff-hunk", "36"),
    COLOR_ROW("diff-delete", "31"),   COLOR_ROW("diff-insert", "32"),
    COLOR_ROW("type-diff", "01;32"),  {nullptr, nullptr, 0, 0},
};

#undef COLOR_ROW

static const char color_end[] = "\33[m\33[K";

// The auto test shared by colours and hyperlinks: TERM set and not "dumb",
// and the standard error stream a terminal.
static bool terminal_wants_color()
{
    const char *term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") != 0 && moxit_isatty(2);
}

bool colorize_init(int mode)
{
    switch (mode) {
    case COLOR_MODE_NEVER:
        return false;
    case COLOR_MODE_ALWAYS:
        // An empty ORV_COLORS makes read_color_overrides return false, which turns colour off even
        // in always mode.
        return read_color_overrides();
    case COLOR_MODE_AUTO:
        return terminal_wants_color() && read_color_overrides();
    default:
        ORV_ASSERT_IN(false, "colorize_init");
    }
}

// Gives the row named [NAME, NAME + LENGTH) the sequence ESC [ VALUE m ESC [K.
static void apply_color_override(const char *name, size_t name_length, const char *value,
                                 size_t value_length)
{
    for (color_entry *row = color_table; row->name != nullptr; row++) {
        if (row->name_length != name_length || std::memcmp(row->name, name, name_length) != 0)
            continue;
        // Room for ESC [ (2 bytes), the value, and m ESC [ K with its terminating NUL (5 bytes):
        // for the value 01;31 that is 5 + 7 = 12 bytes. A name that matches no row changes
        // nothing.
        char *sequence = static_cast<char *>(malloc_or_exit(value_length + 7));
        std::memcpy(sequence, "\33[", 2);
        std::memcpy(sequence + 2, value, value_length);
        std::memcpy(sequence + 2 + value_length, "m\33[K", 5);
        // Only a sequence from an earlier override is freed; the built-in literals are left alone.
        if (row->owned)
            std::free(const_cast<char *>(row->sequence));
        row->sequence = sequence;
        row->owned = 1;
        return;
    }
}

bool read_color_overrides()
{
    // Unset keeps the built-in table and leaves colour on.
    const char *p = std::getenv("ORV_COLORS");
    if (p == nullptr)
        return true;
    if (*p == '\0')
        return false;

    const char *name = p;
    const char *value = nullptr;
    // Scans entries of the form name=value separated by colons, applying each complete entry when
    // its colon or the end is reached; "error=01;31:note=36" sets two rows. An entry without = is
    // skipped.
    for (;; p++) {
        if (*p == ':' || *p == '\0') {
            if (value != nullptr) {
                size_t name_length = static_cast<size_t>(value - 1 - name);
                apply_color_override(name, name_length, value, static_cast<size_t>(p - value));
            }
            if (*p == '\0')
                return true;
            name = p + 1;
            value = nullptr;
        } else if (*p == '=') {
            // An empty name, a second = in one entry, or any character other than a digit or ; in
            // a value stops the scan; the overrides applied so far stay and colour stays on.
            if (p == name || value != nullptr)
                return true;
            value = p + 1;
        } else if (value != nullptr && !char_is_digit(static_cast<unsigned char>(*p)) &&
                   *p != ';') {
            return true;
        }
    }
}

const char *color_start_sequence(bool show_color, const char *name, size_t name_length)
{
    if (!show_color)
        return "";
    for (const color_entry *row = color_table; row->name != nullptr; row++)
        if (row->name_length == name_length && std::memcmp(row->name, name, name_length) == 0)
            return row->sequence;
    return "";
}

const char *color_end_sequence(bool show_color)
{
    return show_color ? color_end : "";
}

int url_format_from_environment()
{
    const char *value = std::getenv("ORV_URLS");
    // ORV_URLS takes precedence over TERM_URLS; when both are unset, or the value is anything
    // other than empty, no or st, links end with BEL.
    if (value == nullptr)
        value = std::getenv("TERM_URLS");
    if (value == nullptr)
        return URL_FORMAT_BEL;
    if (*value == '\0' || std::strcmp(value, "no") == 0)
        return URL_FORMAT_NONE;
    if (std::strcmp(value, "st") == 0)
        return URL_FORMAT_ST;
    return URL_FORMAT_BEL;
}

int determine_url_format(int mode)
{
    switch (mode) {
    case COLOR_MODE_NEVER:
        return URL_FORMAT_NONE;
    case COLOR_MODE_ALWAYS:
        return url_format_from_environment();
    case COLOR_MODE_AUTO:
        break;
    default:
        ORV_ASSERT_IN(false, "determine_url_format");
    }
    // Auto mode gives hyperlinks only where colour would be used, then rules out the two COLORTERM
    // values listed and, unless a URL variable decides, plain xterm or linux without COLORTERM.
    if (!terminal_wants_color())
        return URL_FORMAT_NONE;
    const char *colorterm = std::getenv("COLORTERM");
    if (colorterm != nullptr && (std::strcmp(colorterm, "xfce4-terminal") == 0 ||
                                 std::strcmp(colorterm, "gnome-terminal") == 0))
        return URL_FORMAT_NONE;
    if (std::getenv("ORV_URLS") != nullptr || std::getenv("TERM_URLS") != nullptr)
        return url_format_from_environment();
    // TERM is set here, since terminal_wants_color returned true only when it is.
    const char *term = std::getenv("TERM");
    if (colorterm == nullptr &&
        (std::strcmp(term, "xterm") == 0 || std::strcmp(term, "linux") == 0))
        return URL_FORMAT_NONE;
    // Neither URL variable is set at this point, so this returns URL_FORMAT_BEL.
    return url_format_from_environment();
}

}  // namespace orv
