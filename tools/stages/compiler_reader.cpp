#include "compiler_reader.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "compiler_hooks.h"
#include "compiler_output.h"
#include "compiler_reader_report.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "locations/line_map.h"
#include "options/copy_options.h"
#include "options/implied.h"
#include "options/option_apply.h"
#include "platform/output_file.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "support/strbuild.h"

namespace orv::stage {
namespace {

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
    // The engine's group of the reader's last diagnostic and its notes.
    reader_report_group report_group;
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

// The reader's diagnostics go to the engine, grouped with their notes.
bool report_to_engine(cpp_session *reader, int level, int reason, annotated_location *location,
                      const char *message, va_list *args)
{
    return reader_report_to_engine(reading_of(reader).report_group, level, reason, location,
                                   message, args);
}

// The hooks of every reader: the output and the -include files add theirs
// for each input.
void install_client_hooks(cpp_session *reader)
{
    cpp_session_hooks(reader)->diagnostic = report_to_engine;
    cpp_session_hooks(reader)->suggestion = reader_closest_directive;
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

// The working directory for -fworking-directory, kept in STATE; null without
// it.
const char *working_directory_marker(compiler_reader &state)
{
    char directory[PATH_MAX];
    if (!option_set_explicitly(&explicit_option_marks, OPT_fworking_directory) ||
        active_option_values.x_fworking_directory == 0 ||
        getcwd(directory, sizeof directory) == nullptr)
        return nullptr;
    state.working_directory = directory;
    return state.working_directory.c_str();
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
    state.file_names.maps = request.macro_prefix_maps;
    install_compiler_hooks(reader, state.file_names);
    if (request.deps_style != 0)
        for (const dependency_target &target : request.deps_targets)
            deps_note_target(cpp_session_deps(reader), target.name.c_str(), target.quote);

    if (text_out != nullptr)
        output_begin(reader, text_out, active_option_values.x_P != 0,
                     working_directory_marker(state), request.dump_letters);
    // Standard input is the empty name.
    const char *main_name = cpp_open_main_file(reader, input == "-" ? "" : input.c_str());
    if (main_name == nullptr) {
        reader_report_close_group(reading_of(reader).report_group);
        return false;
    }
    if (cpp_session_settings(reader)->preprocessed_input)
        unit.name = main_name;
    if (text_out == nullptr && !request.dump_macros) {
        // The input's text as read (converted to UTF-8), for the dumps; the
        // macro dump replaces it.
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
    reader_report_close_group(reading_of(reader).report_group);
    return global_diagnostic_engine->counts[kind_error] +
               global_diagnostic_engine->counts[kind_warning_as_error] ==
           errors_before;
}

}  // namespace orv::stage
