#include "compiler_reader_report.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "locations/line_map.h"
#include "options/option_table.h"
#include "options/spellcheck.h"
#include "pxp/pxp.h"
#include "support/vec.h"

namespace orv::stage {

// The notes that tell how a token that came out of macro expansions got to
// the place where it is reported; OUTER is the trace of a diagnostic
// being reported around this one.
struct expansion_trace {
    std::vector<std::unique_ptr<annotated_location>> locations;
    std::vector<diagnostic_note> notes;
    expansion_trace *outer = nullptr;

    expansion_trace() = default;
    expansion_trace(const expansion_trace &) = delete;
    expansion_trace &operator=(const expansion_trace &) = delete;
    ~expansion_trace()
    {
        for (const diagnostic_note &note : notes)
            std::free(const_cast<formatted_text *>(note.message));
    }
};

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

// How many macro expansions surround the use of the expansion of MAP; known
// depths are kept in DEPTHS. An ordered map: the hashed one of the C++
// library sizes its buckets with ceilf, which alone would make the compiler
// proper load the maths library at every start.
unsigned use_depth(linemap_table *table, const expansion_line_map *map,
                   std::map<const void *, unsigned> *depths)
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
    std::map<const void *, unsigned> depths;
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

}  // namespace

bool reader_report_to_engine(reader_report_group &group, int level, int reason,
                             annotated_location *location, const char *message, va_list *args)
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
    // The group holds the trace while the engine shows it.
    expansion_trace &trace = *new expansion_trace;
    trace.outer = group.traces;
    group.traces = &trace;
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
    // Each diagnostic that is not a note opens a group that stays open for
    // the notes after it, so that they nest under it, and closes at the next
    // diagnostic or when the input has been read.
    bool own_group = level == CPP_DL_NOTE && !group.open;
    if (level != CPP_DL_NOTE) {
        reader_report_close_group(group);
        diagnostic_group_enter();
        group.open = true;
    } else if (own_group) {
        diagnostic_group_enter();
    }
    bool shown =
        diagnostic_engine_emit(engine, &record, trace.notes.data(), unsigned(trace.notes.size()));
    if (own_group)
        diagnostic_group_leave();
    engine->warn_in_system_headers = saved_system_headers;
    group.traces = trace.outer;
    delete &trace;
    return shown;
}

void reader_report_close_group(reader_report_group &group)
{
    if (group.open) {
        group.open = false;
        diagnostic_group_leave();
    }
}

void reader_report_release(reader_report_group &group)
{
    while (group.traces != nullptr) {
        expansion_trace *trace = group.traces;
        group.traces = trace->outer;
        delete trace;
    }
}

const char *reader_closest_directive(cpp_session *, const char *name, const char *const *candidates)
{
    vec<const char *> *names = nullptr;
    for (const char *const *candidate = candidates; *candidate != nullptr; candidate++)
        vec_push(names, *candidate);
    const char *closest = find_closest_string(name, names);
    vec_free(names);
    return closest;
}

}  // namespace orv::stage
