// Colours and terminal hyperlinks of diagnostics. The decisions are made once
// at start from the command-line mode (0 never, 1 always, 2 auto) and the
// environment: colours from ORV_COLORS, TERM and whether the standard error
// stream is a terminal; hyperlinks from ORV_URLS, TERM_URLS, TERM and
// COLORTERM. color_table holds the SGR start sequence of each colour name;
// ORV_COLORS ("name=SGR:name=SGR...") overrides them for the rest of the run.
#pragma once

#include <cstddef>

namespace orv {

struct color_entry {
    const char *name;
    const char *sequence;  // the start sequence
    unsigned char name_length;
    unsigned char owned;  // sequence was allocated by read_color_overrides
};

// 15 rows, then a row with a null name.
extern color_entry color_table[16];

// url_format values: no hyperlinks, OSC 8 ended by ST, OSC 8 ended by BEL.
enum { URL_FORMAT_NONE = 0, URL_FORMAT_ST = 1, URL_FORMAT_BEL = 2 };

// Colour and hyperlink modes.
enum { COLOR_MODE_NEVER = 0, COLOR_MODE_ALWAYS = 1, COLOR_MODE_AUTO = 2 };

bool colorize_init(int mode);
bool read_color_overrides();

const char *color_start_sequence(bool show_color, const char *name, size_t name_length);
const char *color_end_sequence(bool show_color);

int url_format_from_environment();
int determine_url_format(int mode);

}  // namespace orv
