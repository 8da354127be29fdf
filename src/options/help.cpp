// The "--help=" parser, the listing headings, the listing itself and the
// wrapping of help texts.
#include "options/help.h"

#include <libintl.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "options/option_apply.h"
#include "options/option_enums.h"
#include "options/option_lookup.h"
#include "options/target_hooks.h"
#include "support/chartab.h"
#include "support/vec.h"
#include "support/xalloc.h"

namespace orv {

// Width of the name column.
constexpr int HELP_NAME_COLUMN = 27;
// Size of the buffers that composed help lines are written into; longer
// compositions are cut.
constexpr size_t HELP_TEXT_SIZE = 256;

// Language i is bit 1 << i, and class flags share the same word. This keeps each language bit
// below OPTCLASS_PARAMS so the two kinds of bit cannot collide.
static_assert((1u << language_count) <= OPTCLASS_PARAMS,
              "the language bits must lie below the class bits");

struct help_class_keyword {
    const char *name;
    uint32_t flag;
};

// Keywords are tried in this order, and the first one the word abbreviates wins. For example "o"
// selects optimizers.
static const help_class_keyword help_class_keywords[] = {
    {"optimizers", OPTCLASS_OPTIMIZERS}, {"target", OPTCLASS_TARGET},
    {"warnings", OPTCLASS_WARNINGS},     {"undocumented", OPTCLASS_UNDOCUMENTED},
    {"params", OPTCLASS_PARAMS},         {"joined", OPTCLASS_JOINED},
    {"separate", OPTCLASS_SEPARATE},     {"common", OPTCLASS_COMMON},
};

static const char *translated(const char *text)
{
    // The empty string is returned as it is, because gettext("") yields the catalog's header entry
    // instead.
    return text[0] == '\0' ? text : gettext(text);
}

// Whether NAME begins with the LENGTH bytes of WORD, letter case ignored.
static bool begins_with_word(const char *name, const char *word, size_t length)
{
    // A NAME shorter than LENGTH fails at its NUL, so WORD must be a prefix of NAME.
    // begins_with_word("warnings", "warn", 4) is true, but ("c", "common", 6) is false.
    for (size_t i = 0; i < length; i++) {
        if (name[i] == '\0' || char_lower_map[static_cast<unsigned char>(name[i])] !=
                                   char_lower_map[static_cast<unsigned char>(word[i])])
            return false;
    }
    return true;
}

void print_help_for_classes(option_values *options, uint32_t language_mask, const char *argument)
{
    // A mask holding only the driver class prints nothing.
    if (language_mask == OPTCLASS_DRIVER)
        return;
    uint32_t include = 0;
    uint32_t exclude = 0;
    const char *word = argument;
    while (*word != '\0') {
        uint32_t *flags = &include;
        // The '^' applies to this one word only and sends its flag to the exclude set.
        if (*word == '^') {
            word++;
            if (*word == '\0') {
                // Parsing stops, but the flags gathered so far are still printed.
                error_at_input("missing argument to %qs", "--help=^");
                break;
            }
            flags = &exclude;
        }
        const char *comma = std::strchr(word, ',');
        size_t length = comma != nullptr ? size_t(comma - word) : std::strlen(word);
        // Empty items, as in "a,,b", are skipped silently.
        if (length != 0) {
            uint32_t class_flag = 0;
            for (const help_class_keyword &keyword : help_class_keywords) {
                if (begins_with_word(keyword.name, word, length)) {
                    class_flag = keyword.flag;
                    break;
                }
            }
            uint32_t language_flag = 0;
            for (uint32_t i = 0; i < language_count; i++) {
                if (begins_with_word(language_name_list[i], word, length)) {
                    language_flag = 1u << i;
                    break;
                }
            }
            // The word abbreviates both a class keyword and a language name. A lone "c" of length
            // 1 (in either case) is taken as the language; anything else is reported as ambiguous
            // and adds nothing.
            if (class_flag != 0 && language_flag != 0) {
                if (begins_with_word("c", word, length))
                    *flags |= language_flag;
                else
                    warning_at_input(0,
                                     "%<--help%> argument %q.*s is ambiguous, please be more "
                                     "specific",
                                     int(length), word);
            } else if (class_flag != 0) {
                *flags |= class_flag;
            } else if (language_flag != 0) {
                *flags |= language_flag;
            } else {
                warning_at_input(0, "unrecognized argument to %<--help=%> option: %q.*s",
                                 int(length), word);
            }
        }
        // Steps past the word and a single comma. A trailing comma simply ends the loop.
        word += length;
        if (*word == ',')
            word++;
    }
    // Asking for optimizers hides warning options, and parameters stay hidden unless explicitly
    // asked for.
    if (include & OPTCLASS_OPTIMIZERS)
        exclude |= OPTCLASS_WARNINGS;
    if (!(include & OPTCLASS_PARAMS))
        exclude |= OPTCLASS_PARAMS;
    // When only exclusions or unrecognized words were given, nothing is printed.
    if (include != 0)
        print_specific_help(include, exclude, 0, options, language_mask);
}

void print_specific_help(uint32_t include, uint32_t exclude, uint32_t any, option_values *options,
                         uint32_t language_mask)
{
    // This is a reference, so the width computed here is kept in the state for later calls. 0
    // means not yet known.
    int &columns = options->state.help_columns;
    if (columns == 0) {
        columns = query_terminal_columns();
        // INT_MAX is taken as "no usable width" and replaced by 80 columns.
        if (columns == INT_MAX)
            columns = 80;
    }

    // The last class or language of the selection decides the heading.
    const char *heading = nullptr;
    const char *language = "";
    for (uint32_t bit = 0; (1u << bit) <= OPTCLASS_COMMON; bit++) {
        uint32_t flag = 1u << bit;
        if (!(include & flag))
            continue;
        const char *text = nullptr;
        const char *name = "";
        switch (flag) {
        case OPTCLASS_TARGET:
            text = "The following options are target specific";
            break;
        case OPTCLASS_WARNINGS:
            text = "The following options control compiler warning messages";
            break;
        case OPTCLASS_OPTIMIZERS:
            text = "The following options control optimizations";
            break;
        case OPTCLASS_COMMON:
            text = "The following options are language-independent";
            break;
        case OPTCLASS_PARAMS:
            text = "The following options control parameters";
            break;
        default:
            // Language bits have no case of their own. The bit index is the index into
            // language_name_list.
            if (bit < language_count) {
                // If any language is excluded, the heading says "just the language".
                text = (exclude & OPTCLASS_LANGUAGES)
                           ? "The following options are specific to just the language "
                           : "The following options are supported by the language ";
                name = language_name_list[bit];
            }
            break;
        }
        if (text != nullptr) {
            heading = text;
            language = name;
        }
    }
    // No class or language bit gave a heading, for example when only undocumented, joined or
    // separate was asked for. Then ANY or those remaining flags decide.
    if (heading == nullptr) {
        if (any == 0) {
            if (include & OPTCLASS_UNDOCUMENTED)
                heading = "The following options are not documented";
            else if (include & OPTCLASS_SEPARATE)
                heading = "The following options take separate arguments";
            else if (include & OPTCLASS_JOINED)
                heading = "The following options take joined arguments";
            else
                internal_error("unrecognized %<include_flags 0x%x%> passed to "
                               "%<print_specific_help%>",
                               include);
        } else if (any & OPTCLASS_LANGUAGES) {
            heading = "The following options are language-related";
        } else {
            heading = "The following options are language-independent";
        }
    }
    // The heading is translated, but the language name after it is not. An empty name leaves just
    // the heading and a colon.
    std::printf("%s%s:\n", translated(heading), language);
    print_option_listing(include, exclude, any, columns, options, language_mask);
}

// The first line carries NAME in a column at least HELP_NAME_COLUMN wide. Later lines pass a width
// of 0 so only help text follows the indent. An empty HELP still prints one line with the name.
void wrap_help_text(const char *help, const char *name, int name_width, int columns)
{
    size_t remaining = std::strlen(help);
    do {
        // Room is what is left of COLUMNS after the indent and the name column. With 80 columns
        // and a 10-character name it is 80-3-27=50. A negative result becomes 0.
        int room_columns =
            columns - 3 - (name_width > HELP_NAME_COLUMN ? name_width : HELP_NAME_COLUMN);
        size_t room = room_columns > 0 ? size_t(room_columns) : 0;
        size_t length = remaining;
        if (room < length) {
            bool found = false;
            // Every space, and every '-' or '/' that follows a letter and is not followed by a
            // space, is a break candidate. The last candidate before ROOM wins; if there is none,
            // the first candidate after it wins; if there are no candidates at all, the whole text
            // goes on one line.
            for (size_t i = 0; help[i] != '\0'; i++) {
                if (i >= room && found)
                    break;
                if (help[i] == ' ') {
                    // A break at a space leaves the space out of this line. A break at '-' or '/'
                    // (below) keeps that character on this line.
                    length = i;
                    found = true;
                } else if ((help[i] == '-' || help[i] == '/') && help[i + 1] != ' ' && i > 0 &&
                           char_is_letter(static_cast<unsigned char>(help[i - 1]))) {
                    length = i + 1;
                    found = true;
                }
            }
        }
        std::printf("  %-*.*s %.*s\n", HELP_NAME_COLUMN, name_width, name, int(length), help);
        name_width = 0;
        // Spaces at the break are skipped so the next line does not start with them.
        while (help[length] == ' ')
            length++;
        help += length;
        remaining -= length;
    } while (remaining != 0);
}

// A composed help line, cut at HELP_TEXT_SIZE - 1 bytes.
struct help_text_buffer {
    char text[HELP_TEXT_SIZE];
    // This is the count of bytes written, not counting the NUL. It never exceeds HELP_TEXT_SIZE -
    // 1.
    size_t length;
};

__attribute__((format(printf, 2, 3))) static void help_append(help_text_buffer *buffer,
                                                              const char *format, ...)
{
    size_t room = sizeof buffer->text - buffer->length;
    // Only the NUL's byte is left, so the buffer is full and further appends are dropped.
    if (room <= 1)
        return;
    va_list arguments;
    va_start(arguments, format);
    int written = std::vsnprintf(buffer->text + buffer->length, room, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length it wanted. On truncation the count stops at the last byte
    // before the NUL, so length 250 with 10 wanted gives 255. A negative return changes nothing.
    if (written > 0)
        buffer->length += size_t(written) < room ? size_t(written) : room - 1;
}

// The option's value or on/off state in place of its help text.
static void append_on_off_state(help_text_buffer *state, uint32_t code, uint32_t language_mask,
                                const option_values *options)
{
    const option_descriptor *row = &option_table[code];
    // An alias shows the option it stands for plus that option's argument instead of an on/off
    // state.
    if (row->alias_code < option_count) {
        const char *argument = option_alias_argument(row);
        if (argument == nullptr)
            argument = "";
        help_append(state, "%s%s", option_text(&option_table[row->alias_code]), argument);
    } else if (row->alias_code == OPTION_IGNORED) {
        help_append(state, "[ignored]");
    } else {
        int on_off = option_on_off_state(code, language_mask, options);
        // Any state other than 1 or 0 appends nothing, leaving just the tabs.
        if (on_off == 1)
            help_append(state, "[enabled]");
        else if (on_off == 0)
            help_append(state, "[disabled]");
    }
}

static void append_variable_state(help_text_buffer *state, uint32_t code, uint32_t language_mask,
                                  const option_values *options)
{
    const option_descriptor *row = &option_table[code];
    uint32_t languages = row->class_flags & OPTCLASS_LANGUAGES;
    // An option restricted to languages that are all outside LANGUAGE_MASK lists where it is
    // available instead of its value. For example, bits 0 and 2 give "[available in <language 0>,
    // <language 2>]".
    if (languages != 0 && !(languages & language_mask)) {
        help_append(state, "[available in ");
        const char *separator = "";
        for (uint32_t i = 0; i < language_count; i++) {
            if (languages & (1u << i)) {
                help_append(state, "%s%s", separator, language_name_list[i]);
                separator = ", ";
            }
        }
        help_append(state, "]");
        return;
    }
    // Only joined options have a printable value. Other options show an alias, [ignored] or an
    // on/off state.
    if (!(row->class_flags & OPTCLASS_JOINED)) {
        append_on_off_state(state, code, language_mask, options);
        return;
    }
    const void *variable = option_variable_address(code, options);
    if (row->variable_kind == VARKIND_STRING) {
        const char *text;
        // The stored value is copied out with memcpy, which reads it whatever its alignment inside
        // the options record.
        std::memcpy(&text, variable, sizeof text);
        if (text != nullptr)
            help_append(state, "%s", text);
    } else if (row->variable_kind == VARKIND_ENUM) {
        const enum_descriptor *e = &enum_table[row->enum_index];
        const char *text;
        enum_value_to_text(e->values, e->load(variable), language_mask, &text);
        // An enum value with no matching text is shown as "[default]".
        help_append(state, "%s", text != nullptr ? text : "[default]");
    } else if (row->bits & OPTBIT_WIDE) {
        // A wide variable is read as 64 bits and printed as a byte count. Any other kind is read
        // as a 32-bit integer.
        unsigned long long value;
        std::memcpy(&value, variable, sizeof value);
        help_append(state, "%llu bytes", value);
    } else {
        int32_t value;
        std::memcpy(&value, variable, sizeof value);
        help_append(state, "%i", value);
    }
}

// A value list of the target, remembered for the end of the listing.
struct known_values {
    // Heap copy of the listed name, range suffix included. print_known_values frees it, together
    // with VALUES.
    char *name;
    vec<const char *> *values;
};

// Whether the listing of the classes INCLUDE (all of them) or ANY (one of
// them), less those of EXCLUDE, covers ROW.
static bool option_is_listed(const option_descriptor *row, uint32_t include, uint32_t exclude,
                             uint32_t any)
{
    uint32_t flags = row->class_flags;
    // A row qualifies if it carries every INCLUDE bit, or any ANY bit. With INCLUDE 0, only ANY
    // can select it.
    if ((include == 0 || (flags & include) != include) && !(flags & any))
        return false;
    if (flags & exclude)
        return false;
    // Options that belong to the driver alone are never listed.
    if ((flags & OPTCLASS_DRIVER) &&
        !(flags & (OPTCLASS_LANGUAGES | OPTCLASS_COMMON | OPTCLASS_TARGET)))
        return false;
    uint32_t languages = flags & OPTCLASS_LANGUAGES;
    // A listing of common options leaves out non-driver options limited to some, but not all,
    // languages.
    if ((include & OPTCLASS_COMMON) && !(flags & OPTCLASS_DRIVER) && languages != 0 &&
        languages != OPTCLASS_LANGUAGES)
        return false;
    return true;
}

// HELP, ROW's translated help, with the notes the row calls for: the option
// it is an alias of, and that its uses are diagnosed. The notes are composed
// in COMPOSED, which the result may point into.
static const char *help_with_notes(const option_descriptor *row, const char *help,
                                   help_text_buffer *composed)
{
    // The buffer is reset first, because the result may point into it and callers reuse it per
    // row.
    composed->length = 0;
    composed->text[0] = '\0';
    // The "Same as" note is added only when the aliased option has help of its own.
    if (row->alias_code < option_count && option_help(&option_table[row->alias_code]) != nullptr) {
        const char *target = option_text(&option_table[row->alias_code]);
        const char *alias_argument = option_alias_argument(row);
        const char *negated_alias_argument = option_negated_alias_argument(row);
        if (option_help(row) != nullptr)
            help_append(composed, translated("%s  Same as %s."), help, target);
        else if (alias_argument != nullptr && negated_alias_argument != nullptr)
            help_append(composed, translated("Same as %s%s (or, in negated form, %s%s)."), target,
                        alias_argument, target, negated_alias_argument);
        else if (alias_argument != nullptr)
            help_append(composed, translated("Same as %s%s."), target, alias_argument);
        else
            help_append(composed, translated("Same as %s."), target);
        help = composed->text;
    }
    if (option_warning_text(row) != nullptr) {
        const char *note = translated("Uses of this option are diagnosed.");
        // When HELP already lies in COMPOSED, only the note is appended. Passing HELP as an
        // argument would make vsnprintf read the bytes it is writing.
        if (help == composed->text) {
            help_append(composed, "  %s", note);
        } else {
            help_append(composed, "%s  %s", help, note);
            help = composed->text;
        }
    }
    return help;
}

// The line that ends a listing which found no option of the classes
// INCLUDE (FOUND false), or found only options shown before (DISPLAYED
// false).
static void print_listing_notice(bool found, bool displayed, uint32_t include)
{
    // FOUND false means no row matched at all. With language bits requested, each requested
    // language gets a hint instead of the general line.
    if (!found) {
        uint32_t languages = include & OPTCLASS_LANGUAGES;
        if (languages == 0) {
            std::fputs(translated(" No options with the desired characteristics were found\n"),
                       stdout);
        } else {
            for (uint32_t i = 0; i < language_count; i++) {
                if (languages & (1u << i))
                    std::printf(translated(" None found.  Use --help=%s to show *all* the options "
                                           "supported by the %s front-end.\n"),
                                language_name_list[i], language_name_list[i]);
            }
        }
    } else if (!displayed) {
        std::fputs(translated(" All options with the desired characteristics have already been "
                              "displayed\n"),
                   stdout);
    }
    // Each listing ends with a blank line, notice or not.
    std::putchar('\n');
}

// The values of each enumeration that ENUM_PRINTED marks 1 (named by the
// listing), wrapped at COLUMNS; each is then marked 2, shown for the run.
static void print_enum_values(unsigned char *enum_printed, int columns)
{
    for (uint32_t i = 0; i < enum_count; i++) {
        // 0 means not named, 1 means named by this listing, and 2 means already shown in this run.
        // Enumerations without help are never shown.
        if (enum_printed[i] != 1 || enum_table[i].help == nullptr)
            continue;
        std::printf("  %s\n    ", translated(enum_table[i].help));
        // Position counts output columns, starting after the four-space indent.
        size_t position = 4;
        for (const enum_value_entry *entry = enum_table[i].values; entry->text != nullptr;
             entry++) {
            size_t length = std::strlen(entry->text);
            // A value joins the current line if it is not the first on that line and fits within
            // COLUMNS. For example, with 20 columns, after "alpha" and "bravo" (position 15),
            // "charlie" would reach 23 and starts a new line at position 11. A first value on a
            // line is printed even if it overflows.
            if (position > 4 && position + 1 + length <= size_t(columns)) {
                std::printf(" %s", entry->text);
                position += 1 + length;
            } else {
                if (position > 4) {
                    std::printf("\n    ");
                    position = 4;
                }
                std::printf("%s", entry->text);
                position += length;
            }
        }
        std::printf("\n\n");
        enum_printed[i] = 2;
    }
}

// The target's value lists that the listing remembered in KNOWN, which is
// freed.
static void print_known_values(vec<known_values> *known)
{
    for (uint32_t i = 0; i < vec_length(known); i++) {
        known_values &entry = (*known)[i];
        std::printf(translated("  Known valid arguments for %s option:\n   "), entry.name);
        for (const char *value : *entry.values)
            std::printf(" %s", value);
        std::printf("\n\n");
        std::free(entry.name);
        vec_free(entry.values);
    }
    vec_free(known);
}

void print_option_listing(uint32_t include, uint32_t exclude, uint32_t any, int columns,
                          option_values *options, uint32_t language_mask)
{
    // Both marking arrays are kept in the state and allocated zeroed on first use. An option shown
    // by one listing is therefore skipped by later listings in the same run.
    option_state *state_of_run = &options->state;
    if (state_of_run->help_printed == nullptr)
        state_of_run->help_printed = static_cast<unsigned char *>(calloc_or_exit(option_count, 1));
    if (state_of_run->help_enum_printed == nullptr)
        state_of_run->help_enum_printed =
            static_cast<unsigned char *>(calloc_or_exit(enum_count, 1));
    unsigned char *printed = state_of_run->help_printed;
    unsigned char *enum_printed = state_of_run->help_enum_printed;

    bool found = false;
    bool displayed = false;
    vec<known_values> *known = nullptr;
    for (uint32_t code = 0; code < option_count; code++) {
        const option_descriptor *row = &option_table[code];
        if (!option_is_listed(row, include, exclude, any))
            continue;
        // FOUND is set before the printed test, so a listing whose matches were all shown earlier
        // gets the "already displayed" notice instead of "not found".
        found = true;
        if (printed[code])
            continue;
        printed[code] = 1;

        const char *help = option_help(row);
        if (help == nullptr) {
            // An undocumented option is dropped only when undocumented ones are excluded.
            // Otherwise it gets the placeholder text.
            if (exclude & OPTCLASS_UNDOCUMENTED)
                continue;
            help = "This option lacks documentation.";
        }

        help_text_buffer composed;
        help = help_with_notes(row, translated(help), &composed);

        // The name column: the help's own part before a TAB, or the option.
        const char *name;
        size_t name_width;
        // A TAB in the help text splits it: the part before the TAB is the name column, and the
        // part after is the help.
        const char *tab = std::strchr(help, '\t');
        if (tab != nullptr) {
            name = help;
            name_width = size_t(tab - help);
            help = tab + 1;
        } else {
            name = option_text(row);
            name_width = std::strlen(name);
        }

        help_text_buffer state;
        state.length = 0;
        state.text[0] = '\0';
        // When not quiet, the value or state text replaces the help text entirely. It begins with
        // tabs, only one when the name is already wide.
        if (options->x_quiet == 0) {
            help_append(&state, name_width < HELP_NAME_COLUMN + 2 ? "\t\t" : "\t");
            // A deferred variable has no value to print. Such an option falls to the on/off test
            // only if it is not joined.
            if (row->variable_offset != OPTION_NO_VARIABLE &&
                row->variable_kind != VARKIND_DEFERRED)
                append_variable_state(&state, code, language_mask, options);
            else if (!(row->class_flags & OPTCLASS_JOINED))
                append_on_off_state(&state, code, language_mask, options);
            help = state.text;
        }

        char *ranged_name = nullptr;
        // range_max -1 means no range. Otherwise something like "<0,255>" is appended to the shown
        // name.
        if (row->range_max != -1) {
            char range[64];
            std::snprintf(range, sizeof range, "<%d,%d>", row->range_min, row->range_max);
            ranged_name = static_cast<char *>(malloc_or_exit(name_width + std::strlen(range) + 1));
            std::memcpy(ranged_name, name, name_width);
            std::strcpy(ranged_name + name_width, range);
            name = ranged_name;
            name_width += std::strlen(range);
        }

        wrap_help_text(help, name, int(name_width), columns);
        displayed = true;

        // An enumeration already shown (2) stays marked, so print_enum_values does not repeat it.
        if (row->variable_kind == VARKIND_ENUM) {
            if (enum_printed[row->enum_index] != 2)
                enum_printed[row->enum_index] = 1;
        } else if (target_hooks.valid_option_values != nullptr) {
            vec<const char *> *values = target_hooks.valid_option_values(code, nullptr);
            // Non-empty target value lists are kept, with a copy of the name, to print after the
            // listing. Empty lists are freed at once.
            if (!vec_is_empty(values))
                vec_push(known, known_values{strndup_or_exit(name, name_width), values});
            else
                vec_free(values);
        }
        // Freed only after the name has been copied into KNOWN, since NAME may point here.
        std::free(ranged_name);
    }

    // The notice comes first, then the enumerations this listing named, then the target's value
    // lists.
    print_listing_notice(found, displayed, include);
    print_enum_values(enum_printed, columns);
    print_known_values(known);
}

}  // namespace orv
