#include "compiler_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compiler_hooks.h"
#include "compiler_output.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "locations/line_map.h"
#include "options/copy_options.h"
#include "options/implied.h"
#include "options/option_apply.h"
#include "options/spellcheck.h"
#include "platform/output_file.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "support/strbuild.h"

namespace orv::stage {
namespace {

// The option that controls each warning reason of the reader.
struct reason_option {
    int reason;
    uint32_t option;
};

const reason_option reason_options[] = {
    {CPP_W_DEPRECATED, OPT_Wdeprecated},
    {CPP_W_COMMENTS, OPT_Wcomment},
    {CPP_W_TRIGRAPHS, OPT_Wtrigraphs},
    {CPP_W_MULTICHAR, OPT_Wmultichar},
    {CPP_W_TRADITIONAL, OPT_Wtraditional},
    {CPP_W_LONG_LONG, OPT_Wlong_long},
    {CPP_W_ENDIF_LABELS, OPT_Wendif_labels},
    {CPP_W_VARIADIC_MACROS, OPT_Wvariadic_macros},
    {CPP_W_BUILTIN_MACRO_REDEFINED, OPT_Wbuiltin_macro_redefined},
    {CPP_W_UNDEF, OPT_Wundef},
    {CPP_W_UNUSED_MACROS, OPT_Wunused_macros},
    {CPP_W_CXX_OPERATOR_NAMES, OPT_Wcplusplus_compat},
    {CPP_W_NORMALIZE, OPT_Wnormalized_},
    {CPP_W_WARNING_DIRECTIVE, OPT_Wcpp},
    {CPP_W_LITERAL_SUFFIX, OPT_Wliteral_suffix},
    {CPP_W_DATE_TIME, OPT_Wdate_time},
    {CPP_W_PEDANTIC, OPT_Wpedantic},
    {CPP_W_C90_C99_COMPAT, OPT_Wc90_c99_compat},
    {CPP_W_C11_C2X_COMPAT, OPT_Wc11_c2x_compat},
    {CPP_W_CXX11_COMPAT, OPT_Wcplusplus11_compat},
    {CPP_W_EXPANSION_TO_DEFINED, OPT_Wexpansion_to_defined},
};

// The -include files still to be read, and the file-change hook they are
// read under (the -E output's, or none).
struct command_line_includes {
    cpp_session *reader;
    const std::vector<std::string> *names;
    size_t next;
    const char *main_name;
    bool done;
    void (*chained_hook)(cpp_session *, const file_line_map *);
};

// A compile's reading state: its line table (which the reader is made with),
// and what the hooks keep between calls. The table comes first, so that a
// hook finds the state from the reader's line table.
struct compile_reading {
    linemap_table line_table;
    // The reader reports a diagnostic and then its notes in calls of their
    // own: each diagnostic that is not a note opens a group of the engine
    // that stays open for the notes after it, so that they nest under it, and
    // closes at the next diagnostic or when the input has been read.
    bool report_group_open;
    command_line_includes pending_includes;
    // The reader of the input being read: it lives, as the state does, for
    // the rest of the run.
    cpp_session *reader;
};

compile_reading &reading_of(cpp_session *reader)
{
    static_assert(offsetof(compile_reading, line_table) == 0);
    return *reinterpret_cast<compile_reading *>(cpp_session_line_table(reader));
}

void close_report_group(compile_reading &reading)
{
    if (reading.report_group_open) {
        reading.report_group_open = false;
        diagnostic_group_leave();
    }
}

// The notes that tell how a token that came out of macro expansions got to
// the place where it is reported.
struct expansion_trace {
    std::vector<std::unique_ptr<annotated_location>> locations;
    std::vector<diagnostic_note> notes;

    expansion_trace() = default;
    expansion_trace(const expansion_trace &) = delete;
    expansion_trace &operator=(const expansion_trace &) = delete;
    ~expansion_trace()
    {
        for (const diagnostic_note &note : notes)
            std::free(const_cast<formatted_text *>(note.message));
    }
};

// How many macro expansions surround the use of the expansion of MAP; known
// depths are kept in DEPTHS.
unsigned use_depth(linemap_table *table, const expansion_line_map *map,
                   std::unordered_map<const void *, unsigned> *depths)
{
    std::vector<const void *> chain{map};
    unsigned depth = 0;
    for (location_t use = map->expansion_point;;) {
        const void *outer = linemap_find_map(table, use);
        if (!linemap_is_expansion_map(outer))
            break;
        auto known = depths->find(outer);
        if (known != depths->end()) {
            depth = known->second + 1;
            break;
        }
        chain.push_back(outer);
        use = static_cast<const expansion_line_map *>(outer)->expansion_point;
    }
    for (auto step = chain.rbegin(); step != chain.rend(); ++step)
        (*depths)[*step] = depth++;
    return (*depths)[map];
}

// A diagnostic at a token that came out of macro expansions is shown where
// the outermost macro was used, the place -ftrack-macro-expansion=0 shows,
// followed by a note "in expansion of macro" for each macro the token went
// through, at the place in that macro's definition that gave the token. The
// notes go from the outermost macro in: by how deeply the macro's use is
// nested in expansions, and among macros used at the same depth (one in the
// argument of another) in the order the token left them.
void trace_macro_expansion(annotated_location *location, expansion_trace *trace)
{
    linemap_table *table = location->table;
    location_t where = linemap_adhoc_locus(table, location->range_location(0));
    struct level {
        location_t token;
        const expansion_line_map *map;
        unsigned depth;
    };
    std::vector<level> levels;
    std::unordered_map<const void *, unsigned> depths;
    const void *map = linemap_find_map(table, where);
    for (location_t step = where; linemap_is_expansion_map(map);) {
        const auto *macro = static_cast<const expansion_line_map *>(map);
        levels.push_back({step, macro, use_depth(table, macro, &depths)});
        step = linemap_macro_parent_location(table, step, &map);
    }
    if (levels.empty())
        return;
    std::stable_sort(levels.begin(), levels.end(),
                     [](const level &a, const level &b) { return a.depth < b.depth; });
    std::vector<std::pair<location_t, const expansion_line_map *>> shown;
    for (const level &entry : levels) {
        location_t definition =
            linemap_resolve_location(table, entry.token, LRK_MACRO_DEFINITION_LOCATION, nullptr);
        if (definition >= RESERVED_LOCATION_COUNT)
            shown.emplace_back(definition, entry.map);
    }
    // A deep nest shows its outermost and innermost few macros, and in
    // place of the others a note without a location that tells how many
    // they are.
    constexpr size_t ends_shown = 5;
    size_t left_out = shown.size() > 2 * ends_shown + 2 ? shown.size() - 2 * ends_shown : 0;
    for (size_t i = 0; i < shown.size(); i++) {
        bool first_left_out = left_out != 0 && i == ends_shown;
        if (left_out != 0 && i > ends_shown && i < ends_shown + left_out)
            continue;
        trace->locations.push_back(std::make_unique<annotated_location>(
            table, first_left_out ? UNKNOWN_LOCATION : shown[i].first, nullptr));
        const formatted_text *message =
            first_left_out
                ? diagnostic_format_message(global_diagnostic_engine,
                                            "[%u more expansion notes not shown]",
                                            unsigned(left_out))
                : diagnostic_format_message(global_diagnostic_engine, "in expansion of macro %qs",
                                            linemap_expansion_macro_name(table, shown[i].second));
        trace->notes.push_back({trace->locations.back().get(), message});
    }
    location->replace_range(
        0, linemap_resolve_location(table, where, LRK_MACRO_EXPANSION_POINT, nullptr),
        location->range_at(0)->display_mode);
}

// The reader's diagnostics become the engine's: the level gives the kind,
// the reason the option named after a warning; the engine decides on
// -Werror, -w, the system headers and the error limit.
bool report_to_engine(cpp_session *reader, int level, int reason, annotated_location *location,
                      const char *message, va_list *args)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    int kind = kind_error;
    bool saved_system_headers = engine->warn_in_system_headers;
    // Whether a warning comes from a system header is decided by where its
    // token was spelled, before the location moves to the macro's use.
    if (level == CPP_DL_WARNING || level == CPP_DL_PEDWARN) {
        if (!engine->warn_in_system_headers &&
            linemap_location_sysp(location->table, location->range_location(0)) != 0)
            return false;
        engine->warn_in_system_headers = true;
    }
    expansion_trace trace;
    trace_macro_expansion(location, &trace);
    switch (level) {
    case CPP_DL_WARNING_SYSHDR:
        engine->warn_in_system_headers = true;
        kind = kind_warning;
        break;
    case CPP_DL_WARNING:
        kind = kind_warning;
        break;
    case CPP_DL_PEDWARN:
        kind = kind_pedwarn;
        break;
    case CPP_DL_ERROR:
        kind = kind_error;
        break;
    case CPP_DL_ICE:
        kind = kind_internal_error;
        break;
    case CPP_DL_NOTE:
        kind = kind_note;
        break;
    case CPP_DL_FATAL:
        kind = kind_fatal;
        break;
    }
    diagnostic_record record;
    diagnostic_set_info_translated(&record, message, args, location, kind);
    for (const reason_option &entry : reason_options)
        if (entry.reason == reason)
            record.option = int(entry.option);
    compile_reading &reading = reading_of(reader);
    bool own_group = level == CPP_DL_NOTE && !reading.report_group_open;
    if (level != CPP_DL_NOTE) {
        close_report_group(reading);
        diagnostic_group_enter();
        reading.report_group_open = true;
    } else if (own_group) {
        diagnostic_group_enter();
    }
    bool shown =
        diagnostic_engine_emit(engine, &record, trace.notes.data(), unsigned(trace.notes.size()));
    if (own_group)
        diagnostic_group_leave();
    engine->warn_in_system_headers = saved_system_headers;
    return shown;
}

// The directive name closest to an unknown one, for "did you mean".
const char *closest_directive(cpp_session *, const char *name, const char *const *candidates)
{
    vec<const char *> *names = nullptr;
    for (const char *const *candidate = candidates; *candidate != nullptr; candidate++)
        vec_push(names, *candidate);
    const char *closest = find_closest_string(name, names);
    vec_free(names);
    return closest;
}

// The hooks of every reader: the output and the -include files add theirs
// for each input.
void install_client_hooks(cpp_session *reader)
{
    cpp_session_hooks(reader)->diagnostic = report_to_engine;
    cpp_session_hooks(reader)->suggestion = closest_directive;
}

// A directory of the search chains, as the options give it.
struct chain_entry {
    std::string name;
    uint8_t system_level;
    bool user_supplied;
};

// Directories that do not exist are dropped (with -Wmissing-include-dirs a
// warning names those the user gave), and so are repeats of a directory
// already in the chain, where a system directory outranks a user one.
std::vector<chain_entry> usable_directories(const std::vector<chain_entry> &entries,
                                            bool warn_missing)
{
    std::vector<chain_entry> kept;
    std::vector<std::pair<dev_t, ino_t>> identities;
    for (const chain_entry &entry : entries) {
        struct stat status;
        if (stat(entry.name.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            if (warn_missing && entry.user_supplied)
                warning_at(UNKNOWN_LOCATION, OPT_Wmissing_include_dirs, "%s: %s",
                           entry.name.c_str(), errno_text(errno != 0 ? errno : ENOTDIR));
            continue;
        }
        std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
        size_t seen = identities.size();
        for (size_t i = 0; i < identities.size(); i++)
            if (identities[i] == identity)
                seen = i;
        if (seen != identities.size()) {
            if (kept[seen].system_level != 0 || entry.system_level == 0)
                continue;
            kept.erase(kept.begin() + long(seen));
            identities.erase(identities.begin() + long(seen));
        }
        kept.push_back(entry);
        identities.push_back(identity);
    }
    return kept;
}

search_dir *new_search_dir(const chain_entry &entry)
{
    search_dir *dir = static_cast<search_dir *>(std::calloc(1, sizeof(search_dir)));
    dir->name = strdup(entry.name.c_str());
    dir->name_length = uint32_t(entry.name.size());
    dir->system_level = entry.system_level;
    dir->user_supplied = entry.user_supplied;
    return dir;
}

// The quote chain (-iquote directories) runs on into the bracket chain (-I,
// then the system directories: -isystem and the installation's, then
// -idirafter and -iwithprefix).
void install_search_chains(cpp_session *reader, const compile_request &request)
{
    std::vector<chain_entry> bracket_entries;
    for (const std::string &dir : request.bracket_dirs)
        bracket_entries.push_back({dir, 0, true});
    for (const std::string &dir : request.system_dirs)
        bracket_entries.push_back({dir, 1, true});
    if (!request.no_standard_includes && !request.include_prefix.empty())
        bracket_entries.push_back({request.include_prefix + "include", 1, false});
    for (const std::string &dir : request.after_dirs)
        bracket_entries.push_back({dir, 1, true});
    std::vector<chain_entry> quote_entries;
    for (const std::string &dir : request.quote_dirs)
        quote_entries.push_back({dir, 0, true});

    bool warn_missing = cpp_session_settings(reader)->warn_missing_dirs != 0;
    search_dir *bracket = nullptr;
    search_dir **link = &bracket;
    for (const chain_entry &entry : usable_directories(bracket_entries, warn_missing)) {
        *link = new_search_dir(entry);
        link = &(*link)->next;
    }
    search_dir *quote = bracket;
    std::vector<chain_entry> quotes = usable_directories(quote_entries, warn_missing);
    for (auto entry = quotes.rbegin(); entry != quotes.rend(); ++entry) {
        search_dir *dir = new_search_dir(*entry);
        dir->next = quote;
        quote = dir;
    }
    cpp_set_search_chains(reader, quote, bracket, false);
}

// The settings that follow from the options read, before any input.
void finish_settings(cpp_session *reader, const compile_request &request)
{
    cpp_settings &settings = *cpp_session_settings(reader);
    const option_values &options = active_option_values;
    if (request.language >= 0)
        cpp_select_language(reader, request.language);
    if (options.x_trigraphs)
        settings.trigraphs = 1;
    if (options.x_traditional_cpp)
        settings.traditional = 1;
    if (options.x_fpreprocessed)
        settings.preprocessed_input = 1;
    settings.drop_comments = !(options.x_C || options.x_CC);
    settings.drop_comments_in_macros = !options.x_CC;
    cpp_session_save_comments(reader, !settings.drop_comments);
    if (option_set_explicitly(&explicit_option_marks, OPT_fdollars_in_identifiers))
        settings.dollars_in_identifiers = options.x_fdollars_in_identifiers != 0;
    settings.directives_only = options.x_fdirectives_only != 0;
    if (option_set_explicitly(&explicit_option_marks, OPT_fcanonical_system_headers))
        settings.canonical_system_headers = options.x_fcanonical_system_headers != 0;
    if (option_set_explicitly(&explicit_option_marks, OPT_ftabstop_))
        settings.tab_stop = uint32_t(options.x_ftabstop_);
    if (option_set_explicitly(&explicit_option_marks, OPT_fmax_include_depth_))
        settings.max_include_depth = uint32_t(options.x_fmax_include_depth_);
    if (options.x_finput_charset_ != nullptr)
        settings.input_charset = options.x_finput_charset_;
    if (options.x_fexec_charset_ != nullptr)
        settings.narrow_charset = options.x_fexec_charset_;
    if (options.x_fwide_exec_charset_ != nullptr)
        settings.wide_charset = options.x_fwide_exec_charset_;
    if (option_set_explicitly(&explicit_option_marks, OPT_ftrack_macro_expansion_))
        settings.track_macro_expansion = uint8_t(options.x_ftrack_macro_expansion_);
    else if (option_set_explicitly(&explicit_option_marks, OPT_ftrack_macro_expansion))
        settings.track_macro_expansion = options.x_ftrack_macro_expansion != 0 ? 2 : 0;
    settings.remap_names = options.x_remap != 0;
    settings.show_includes = options.x_H != 0;
    // The target: #if arithmetic in intmax_t, 64 bits; a 32-bit int; an
    // 8-bit char, signed unless -funsigned-char; a 32-bit unsigned wide
    // character, 16-bit under -fshort-wchar.
    settings.precision = 64;
    settings.int_precision = 32;
    settings.char_precision = 8;
    settings.unsigned_char = request.unsigned_char;
    settings.wchar_precision = options.x_fshort_wchar ? 16 : 32;
    settings.unsigned_wchar = 1;
    if (option_set_explicitly(&explicit_option_marks, OPT_foperator_names))
        settings.named_operators = options.x_foperator_names != 0;
    if (option_set_explicitly(&explicit_option_marks, OPT_fextended_identifiers))
        settings.ucn_identifiers = options.x_fextended_identifiers != 0;
    settings.warn_unused_macros = options.x_Wunused_macros != 0;
    settings.warn_sign_change = options.x_Wsign_conversion != 0;
    settings.fallthrough_level = uint8_t(options.x_Wimplicit_fallthrough_);
    // '$' in an identifier is an extension that only -pedantic reports.
    settings.warn_dollars = settings.pedantic;
    settings.objc_mode = (global_diagnostic_engine->lang_mask & ((1u << 10) | (1u << 11))) != 0;
    settings.deps_style = request.deps_style;
    settings.deps_missing_generated = request.deps_missing_generated;
    settings.deps_phony_targets = request.deps_phony;
    settings.deps_need_output = !request.deps_only;
    cpp_apply_settings(reader);
    cpp_setup_charsets(reader);
}

int print_macro_definition(cpp_session *reader, ident_node *node, void *data)
{
    if (node->kind == IDENT_USER_MACRO) {
        std::string &text = *static_cast<std::string *>(data);
        text += "#define ";
        text +=
            reinterpret_cast<const char *>(macro_definition_text(reader, node, node->value.macro));
        text += "\n";
    }
    return 1;
}

std::string dependency_rule(cpp_session *reader)
{
    char *text = nullptr;
    size_t length = 0;
    std::FILE *stream = open_memstream(&text, &length);
    cpp_finish_session(reader, stream);
    std::fclose(stream);
    std::string rule(text, length);
    std::free(text);
    return rule;
}

// Enters the next -include file that can be found; after the last one the
// main file's own name and line 1 are back.
void enter_next_include(command_line_includes &pending)
{
    while (pending.next < pending.names->size())
        if (cpp_include_command_line_file(pending.reader, (*pending.names)[pending.next++].c_str()))
            return;
    if (!pending.done) {
        pending.done = true;
        cpp_rename_file(pending.reader, LC_RENAME, pending.main_name);
    }
}

// Each -include file is entered when the one before it has ended, so that
// each is included from the command line, as the first is.
void on_file_change(cpp_session *reader, const file_line_map *map)
{
    // -H lists each header as it is entered, with a dot for each level of
    // nesting.
    if (cpp_session_settings(reader)->show_includes && map != nullptr && map->reason == LC_ENTER &&
        map->included_from != 0) {
        for (int depth = 1; depth < cpp_session_line_table(reader)->include_depth; depth++)
            std::fputc('.', stderr);
        std::fprintf(stderr, " %s\n", map->file);
    }
    command_line_includes &pending = reading_of(reader).pending_includes;
    if (pending.chained_hook != nullptr)
        pending.chained_hook(reader, map);
    if (!pending.done && map != nullptr && map->reason == LC_LEAVE && map->included_from == 0)
        enter_next_include(pending);
}

// The built-in and predefined macros, then the command line's -D, -U and -A
// in their order, the -imacros files (read for their macros only), and the
// -include files, read in their order before the main file.
void enter_command_line(cpp_session *reader, const compile_request &request, const char *main_name)
{
    cpp_rename_file(reader, LC_RENAME, "<built-in>");
    // -Wunused-macros reports the macros of the main file only: the ones
    // defined before it counts are taken as used.
    uint8_t warn_unused = cpp_session_settings(reader)->warn_unused_macros;
    cpp_session_settings(reader)->warn_unused_macros = 0;
    define_predefined_macros(reader, request.hosted);
    cpp_rename_file(reader, LC_RENAME, "<command-line>");
    for (const macro_request &macro : request.macros) {
        switch (macro.kind) {
        case MACRO_DEFINE:
            cpp_define_macro_text(reader, macro.text.c_str());
            break;
        case MACRO_UNDEFINE:
            cpp_undefine_macro_text(reader, macro.text.c_str());
            break;
        case MACRO_ASSERT:
            cpp_assert_text(reader, macro.text.c_str());
            break;
        case MACRO_UNASSERT:
            cpp_unassert_text(reader, macro.text.c_str());
            break;
        }
    }
    cpp_session_settings(reader)->warn_unused_macros = warn_unused;
    for (const std::string &name : request.imacros)
        if (cpp_include_command_line_file(reader, name.c_str()))
            cpp_scan_without_output(reader);
    command_line_includes &pending = reading_of(reader).pending_includes;
    pending = {
        reader, &request.includes, 0, main_name, false, cpp_session_hooks(reader)->file_change};
    cpp_session_hooks(reader)->file_change = on_file_change;
    enter_next_include(pending);
}

// The working directory for -fworking-directory, or null.
const char *working_directory_marker()
{
    static char directory[PATH_MAX];
    if (!option_set_explicitly(&explicit_option_marks, OPT_fworking_directory) ||
        active_option_values.x_fworking_directory == 0 ||
        getcwd(directory, sizeof directory) == nullptr)
        return nullptr;
    return directory;
}

}  // namespace

compiler_reader compiler_reader_create(const std::string &name)
{
    compiler_reader state;
    // The reading state lives as long as its line table, for the run.
    compile_reading *reading =
        static_cast<compile_reading *>(std::calloc(1, sizeof(compile_reading)));
    state.line_table = &reading->line_table;
    linemap_table_init(state.line_table, BUILTINS_LOCATION);
    global_linemap_table = state.line_table;
    state.reader = cpp_new_session(compiler_default_language(name), nullptr, state.line_table);
    reading->reader = state.reader;
    install_client_hooks(state.reader);
    copy_options_from_preprocessor(&active_option_values, cpp_session_settings(state.reader));
    // "#warning" is reported unless -Wno-cpp turns it off.
    set_option_value(&active_option_values, OPT_Wcpp, 1);
    return state;
}

bool compiler_reader_run(compiler_reader &state, const compile_request &request,
                         const std::string &input, std::FILE *text_out, preprocessed_unit &unit)
{
    if (state.used) {
        cpp_settings settings = *cpp_session_settings(state.reader);
        cpp_free_session(state.reader);
        state.reader = cpp_new_session(settings.language, nullptr, state.line_table);
        reading_of(state.reader).reader = state.reader;
        *cpp_session_settings(state.reader) = settings;
        install_client_hooks(state.reader);
    }
    state.used = true;
    cpp_session *reader = state.reader;
    int errors_before = global_diagnostic_engine->counts[kind_error] +
                        global_diagnostic_engine->counts[kind_warning_as_error];
    finish_settings(reader, request);
    install_search_chains(reader, request);
    install_compiler_hooks(reader, request.macro_prefix_maps);
    if (request.deps_style != 0)
        for (const dependency_target &target : request.deps_targets)
            deps_note_target(cpp_session_deps(reader), target.name.c_str(), target.quote);

    if (text_out != nullptr)
        output_begin(reader, text_out, active_option_values.x_P != 0, working_directory_marker(),
                     request.dump_letters);
    // Standard input is the empty name.
    const char *main_name = cpp_open_main_file(reader, input == "-" ? "" : input.c_str());
    if (main_name == nullptr) {
        close_report_group(reading_of(reader));
        return false;
    }
    if (cpp_session_settings(reader)->preprocessed_input)
        unit.name = main_name;
    if (text_out == nullptr) {
        // The input's text as read (converted to UTF-8), for the dumps.
        size_t length;
        const unsigned char *text = cpp_current_buffer_text(reader, &length);
        unit.text.assign(reinterpret_cast<const char *>(text), length);
    }
    // Preprocessed input already holds what the built-in macros and the
    // command line gave; its first markers have been read ahead.
    if (!cpp_session_settings(reader)->preprocessed_input)
        enter_command_line(reader, request, main_name);
    if (text_out != nullptr) {
        output_scan(reader);
    } else if (cpp_session_settings(reader)->traditional) {
        while (trad_read_logical_line(reader)) {
        }
    } else {
        while (cpp_next_token(reader)->kind != TOKEN_EOF) {
        }
    }
    if (request.dump_macros) {
        unit.text.clear();
        cpp_for_each_identifier(reader, print_macro_definition, &unit.text);
    }
    if (request.deps_style != 0)
        unit.rule = dependency_rule(reader);
    else
        cpp_finish_session(reader, nullptr);
    // No output of the run may replace a file the reader took in.
    cpp_for_each_file_read(
        reader,
        [](unsigned long long device, unsigned long long inode, void *) {
            moxit_note_read_identity(device, inode);
        },
        nullptr);
    close_report_group(reading_of(reader));
    return global_diagnostic_engine->counts[kind_error] +
               global_diagnostic_engine->counts[kind_warning_as_error] ==
           errors_before;
}

}  // namespace orv::stage
