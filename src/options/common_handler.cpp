// The common option handler: one case per language-independent option that
// needs more than its stored value.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "diagnostics/engine_setup.h"
#include "diagnostics/report.h"
#include "diagnostics/text_output.h"
#include "options/common_handler.h"
#include "options/common_handler_sanitize.h"
#include "options/finish_checks_helpers.h"
#include "options/help.h"
#include "options/implied.h"
#include "options/option_lookup.h"
#include "options/suggest.h"
#include "platform/fatal_signals.h"
#include "platform/limits.h"
#include "support/assertion.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// The arguments of every "--help=" in order, with room for 4 made on first use.
vec<const char *> *help_option_arguments;

static void print_full_help(option_values *options, uint32_t language_mask,
                            void (*target_override)())
{
    // undocumented is 0 when -v or -Wextra is set and OPTCLASS_UNDOCUMENTED otherwise. It goes in
    // the second argument of each call, which in the per-language calls also holds every other
    // language's bit.
    uint32_t undocumented =
        (options->x_v != 0 || options->x_Wextra != 0) ? 0 : OPTCLASS_UNDOCUMENTED;
    if (target_override != nullptr)
        target_override();
    // Language i is bit 1 << i, and the name list ends at a null.
    for (uint32_t i = 0; language_name_list[i] != nullptr; i++)
        print_specific_help(1u << i, (OPTCLASS_LANGUAGES & ~(1u << i)) | undocumented, 0, options,
                            language_mask);
    print_specific_help(0, undocumented, OPTCLASS_LANGUAGES, options, language_mask);
    // Visits each single bit from OPTCLASS_PARAMS up to OPTCLASS_COMMON, skipping OPTCLASS_DRIVER.
    for (uint32_t flag = OPTCLASS_PARAMS; flag <= OPTCLASS_COMMON; flag <<= 1)
        if (flag != OPTCLASS_DRIVER)
            print_specific_help(flag, undocumented, 0, options, language_mask);
}

// "-Werror=NAME" (VALUE 1) and "-Wno-error=NAME" (VALUE 0): the warning
// "-WNAME" becomes an error, or back a warning. A report may end the run (an
// error limit, -Wfatal-errors), so what the reports name is on the option
// obstack, not on this frame's own blocks.
static void control_warning_as_error(const char *argument, int64_t value, location_t location,
                                     uint32_t language_mask, const option_handler_set *handlers,
                                     option_values *options, option_values *marks,
                                     diagnostic_engine *engine)
{
    // "-Werror=unused" gives the name "Wunused", which is looked up for this language mask.
    char *name = concat_on_option_obstack("W", argument, nullptr);
    uint32_t code = lookup_option(name, language_mask);
    const char *negation = value != 0 ? "" : "no-";
    if (code == OPTION_UNKNOWN) {
        // The suggestion is copied onto the option obstack before option_suggester_release, and
        // only that copy reaches the report.
        option_suggester suggester = {nullptr};
        const char *suggested = suggest_option(&suggester, name);
        const char *hint =
            suggested != nullptr ? concat_on_option_obstack(suggested, nullptr) : nullptr;
        option_suggester_release(&suggester);
        if (hint != nullptr)
            error_at(location, "%<-W%serror=%s%>: no option %<-%s%>; did you mean %<-%s%>?",
                     negation, argument, name, hint);
        else
            error_at(location, "%<-W%serror=%s%>: no option %<-%s%>", negation, argument, name);
    } else if (!(option_table[code].class_flags & OPTCLASS_WARNINGS))
        error_at(location, "%<-Werror=%s%>: %<-%s%> is not an option that controls warnings",
                 argument, name);
    else {
        const option_descriptor *row = &option_table[code];
        // For a joined warning option, the joined argument is the part of NAME past the option's
        // text length.
        const char *joined_argument =
            (row->class_flags & OPTCLASS_JOINED) ? name + row->text_length : nullptr;
        // VALUE 1 makes the warning an error and VALUE 0 makes it a warning again. The same truth
        // value is passed as the enabling argument.
        control_warning_option(code, value != 0 ? kind_error : kind_warning, joined_argument,
                               value != 0, location, language_mask, handlers, options, marks,
                               engine);
    }
}

// "-dH": the abort signal back to its default action and core files of any
// size, so that an error can end in a core dump.
static void enable_core_dumps(diagnostic_engine *engine, location_t location)
{
    // Restores the abort signal's default action and raises the core file soft limit to the hard
    // limit. A failure of either call is fatal, and %m gives the system error text.
    moxit_default_signal_action(SIGABRT);
    moxit_rlimit limit;
    if (moxit_getrlimit(MOXIT_RLIMIT_CORE, &limit) != 0)
        fatal_error(location, "getting core file size maximum limit: %m");
    limit.rlim_cur = limit.rlim_max;
    if (moxit_setrlimit(MOXIT_RLIMIT_CORE, &limit) != 0)
        fatal_error(location, "setting core file size limit to maximum: %m");
    // Abort-on-error is set only after both limits succeed.
    engine->abort_on_error = true;
}

static void handle_dump_letters(const char *letters, option_values *options,
                                diagnostic_engine *engine, location_t location)
{
    option_state *state = &options->state;
    // Each letter is handled independently, and an unknown letter only warns. 'P' also sets what
    // 'p' sets, and D, I, M, N and U are accepted with no effect here.
    for (const char *p = letters; *p != '\0'; p++) {
        switch (*p) {
        case 'A':
            state->dump_assembler_debugging = true;
            break;
        case 'p':
            state->dump_print_asm_names = true;
            break;
        case 'P':
            state->dump_rtl_in_assembler = true;
            state->dump_print_asm_names = true;
            break;
        case 'x':
            state->dump_rtl_and_exit = true;
            break;
        case 'a':
            state->dump_rtl_file = true;
            break;
        case 'D':
        case 'I':
        case 'M':
        case 'N':
        case 'U':
            break;
        case 'H':
            enable_core_dumps(engine, location);
            break;
        default:
            warning_at(location, 0, "unrecognized orv debugging option: %c", *p);
            break;
        }
    }
}

// The unsafe-math group; a math option a front end has fixed is left alone.
static void set_unsafe_math_group(option_values *options, int64_t value)
{
    // Each option is skipped where the front end has set it. VALUE 1 clears trapping math and
    // signed zeros and sets associative and reciprocal math; VALUE 0 does the reverse.
    const option_state *state = &options->state;
    if (!state->frontend_set_trapping_math)
        set_option_value(options, OPT_ftrapping_math, value == 0);
    if (!state->frontend_set_signed_zeros)
        set_option_value(options, OPT_fsigned_zeros, value == 0);
    if (!state->frontend_set_associative_math)
        set_option_value(options, OPT_fassociative_math, value);
    if (!state->frontend_set_reciprocal_math)
        set_option_value(options, OPT_freciprocal_math, value);
}

static void set_fast_math_group(option_values *options, int64_t value)
{
    const option_state *state = &options->state;
    // The whole unsafe-math group is left alone when the front end has set unsafe math.
    if (!state->frontend_set_unsafe_math) {
        set_option_value(options, OPT_funsafe_math_optimizations, value);
        set_unsafe_math_group(options, value);
    }
    if (!state->frontend_set_finite_math)
        set_option_value(options, OPT_ffinite_math_only, value);
    if (!state->frontend_set_math_errno)
        set_option_value(options, OPT_fmath_errno, value == 0);
    // Turning fast math off restores only the options above. Excess precision, signaling NaNs,
    // rounding math and limited complex range keep their values.
    if (value == 0)
        return;
    // Excess precision 1 is "fast".
    if (!state->frontend_set_excess_precision)
        set_option_value(options, OPT_fexcess_precision_, 1);
    if (!state->frontend_set_signaling_nans)
        set_option_value(options, OPT_fsignaling_nans, 0);
    if (!state->frontend_set_rounding_math)
        set_option_value(options, OPT_frounding_math, 0);
    if (!state->frontend_set_cx_limited_range)
        set_option_value(options, OPT_fcx_limited_range, 1);
}

static void profile_generate(option_values *options, const option_values *marks, int64_t value)
{
    set_option_unless_explicit(options, marks, OPT_fprofile_arcs, value);
    set_option_unless_explicit(options, marks, OPT_fprofile_values, value);
    set_option_unless_explicit(options, marks, OPT_finline_functions, value);
    set_option_unless_explicit(options, marks, OPT_fipa_bit_cp, value);
}

static void profile_use(option_values *options, const option_values *marks, int64_t value)
{
    apply_profile_feedback_defaults(options, marks, value);
    set_option_unless_explicit(options, marks, OPT_fprofile_reorder_functions, value);
    // Speculative devirtualization is turned off only when x_fvpt is set.
    if (options->x_fvpt != 0)
        set_option_unless_explicit(options, marks, OPT_fdevirtualize_speculatively, 0);
}

static void auto_profile(option_values *options, const option_values *marks, int64_t value)
{
    apply_profile_feedback_defaults(options, marks, value);
    set_option_unless_explicit(options, marks, OPT_fprofile_correction, value);
    // The early-inliner iteration parameter becomes 10 whatever VALUE is, so it is set even for
    // the negative form.
    set_option_unless_explicit(options, marks, OPT__param_eq_max_early_inliner_iterations_, 10);
}

// "-fsanitize=" with the kernel address sanitizer: the user-space address
// sanitizer's parameters are off unless given.
static void disable_user_asan_parameters(option_values *options, const option_values *marks)
{
    static const uint32_t parameters[] = {OPT__param_eq_asan_instrumentation_with_call_threshold_,
                                          OPT__param_eq_asan_globals_, OPT__param_eq_asan_stack_,
                                          OPT__param_eq_asan_instrument_allocas_,
                                          OPT__param_eq_asan_use_after_return_};
    // All five parameters are given 0 through set_option_unless_explicit.
    for (uint32_t code : parameters)
        set_option_unless_explicit(options, marks, code, 0);
}

// False for an item other than "su" and "da".
static bool parse_callgraph_info(const char *argument, option_values *options)
{
    // Works on a copy because items are cut in place at commas. "su" ORs in 2 and sets
    // stack_usage_info, and "da" ORs in 4. Empty items, as in "su,,da", are skipped. The first
    // unknown item stops the loop, but bits from earlier items stay: "su,xx" sets 2 and then
    // returns false. The copy is freed on both paths.
    char *copy = strdup_or_exit(argument);
    bool ok = true;
    for (char *item = copy; ok && item != nullptr;) {
        char *comma = std::strchr(item, ',');
        if (comma != nullptr)
            *comma++ = '\0';
        if (std::strcmp(item, "su") == 0) {
            options->x_fcallgraph_info |= 2;
            options->state.stack_usage_info = true;
        } else if (std::strcmp(item, "da") == 0)
            options->x_fcallgraph_info |= 4;
        else if (*item != '\0')
            ok = false;
        item = comma;
    }
    std::free(copy);
    return ok;
}

static void parse_offload_targets(const char *argument, option_values *options)
{
    // hsa_disabled ends up true on every path.
    options->state.hsa_disabled = true;
    for (const char *p = argument; *p != '\0';) {
        // Items match only as whole words, so "disablex" is not "disable". "disable" stops the
        // scan, and "hsa" gives a sorry.
        if (std::strncmp(p, "disable", 7) == 0 && (p[7] == ',' || p[7] == '\0')) {
            options->state.hsa_disabled = true;
            break;
        }
        if (std::strncmp(p, "hsa", 3) == 0 && (p[3] == ',' || p[3] == '\0'))
            sorry_at_input("HSA has not been enabled during configuration");
        const char *comma = std::strchr(p, ',');
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
}

// One count of "-fpatchable-function-entry=": -1 when it is no number; a
// number beyond the signed 64-bit range saturates at its maximum.
static int64_t parse_patchable_count(const char *text)
{
    int error = 0;
    int64_t value = parse_integer_argument(text, &error, false);
    // A negative value parsed without error becomes INT64_MAX. When the parser reports an error,
    // its value is returned as it is.
    return error == 0 && value < 0 ? INT64_MAX : value;
}

// "SIZE" or "SIZE,START"; the result always goes to the active options.
static void parse_patchable_entry(const char *argument)
{
    char *copy = strdup_or_exit(argument);
    // Cuts at the first comma, with the start after it and the size before it; without a comma,
    // the start is 0.
    char *comma = std::strchr(copy, ',');
    int64_t start = 0;
    if (comma != nullptr) {
        *comma = '\0';
        start = parse_patchable_count(comma + 1);
    }
    int64_t size = parse_patchable_count(copy);
    // Freed before the report, which may end the run.
    std::free(copy);
    // Both values are stored before the check, so invalid ones are kept too. "4,6" gives size 4
    // and start 6, which is reported because size < start.
    active_option_values.state.patchable_entry_size = size;
    active_option_values.state.patchable_entry_start = start;
    if (size < 0 || start < 0 || size < start)
        error_at_input("invalid arguments for %<-fpatchable_function_entry%>");
}

static bool is_lto_argument(const char *argument)
{
    // Any text atoi reads as nonzero counts, such as "8" or "8x"; "0" does not.
    return std::strcmp(argument, "none") == 0 || std::strcmp(argument, "jobserver") == 0 ||
           std::strcmp(argument, "auto") == 0 || std::atoi(argument) != 0;
}

bool common_handle_option(option_values *options, option_values *marks,
                          const parsed_option *decoded, uint32_t language_mask, int kind,
                          location_t location, const option_handler_set *handlers,
                          diagnostic_engine *engine, void (*target_override)())
{
    ORV_ASSERT_IN(decoded->canonical_count <= 2, "common_handle_option");
    const char *argument = decoded->argument;
    int64_t value = decoded->value;
    uint32_t code = decoded->code;
    option_state *state = &options->state;
    // Only a mask of exactly OPTCLASS_DRIVER counts as the driver; the driver skips the help,
    // target-help and version cases.
    bool driver = language_mask == OPTCLASS_DRIVER;

    switch (code) {
    // Help, version and listings.
    case OPT__help:
        if (driver)
            break;
        print_full_help(options, language_mask, target_override);
        state->exit_after_options = true;
        break;
    case OPT__target_help:
        if (driver)
            break;
        if (target_override != nullptr)
            target_override();
        print_specific_help(OPTCLASS_TARGET, OPTCLASS_UNDOCUMENTED, 0, options, language_mask);
        state->exit_after_options = true;
        break;
    case OPT__help_:
        // Unlike --help, "--help=" is collected for the driver too.
        if (help_option_arguments == nullptr)
            vec_reserve(help_option_arguments, 4);
        vec_push(help_option_arguments, argument);
        state->exit_after_options = true;
        break;
    case OPT__version:
        if (driver)
            break;
        state->exit_after_options = true;
        break;
    case OPT_fdbg_cnt_list:
        state->exit_after_options = true;
        break;

    // The diagnostic engine.
    case OPT_Werror:
        engine->warnings_are_errors = value != 0;
        break;
    case OPT_Wfatal_errors:
        engine->fatal_errors = value != 0;
        break;
    case OPT_Wsystem_headers:
        engine->warn_in_system_headers = value != 0;
        break;
    case OPT_w:
        engine->inhibit_warnings = true;
        break;
    case OPT_fmax_errors_:
        // The value is narrowed to int.
        engine->max_errors = int(value);
        break;
    // The text output's settings; another output form reads none of them.
    case OPT_fshow_column:
        // text_options_of gives null for output forms other than text, and the setting is then
        // dropped.
        if (text_output_options *text = text_options_of(engine))
            text->show_column = value != 0;
        break;
    case OPT_fdiagnostics_show_caret:
        if (text_output_options *text = text_options_of(engine))
            text->show_caret = value != 0;
        break;
    case OPT_fdiagnostics_show_cwe:
        if (text_output_options *text = text_options_of(engine))
            text->show_cwe = value != 0;
        break;
    case OPT_fdiagnostics_show_labels:
        if (text_output_options *text = text_options_of(engine))
            text->show_labels = value != 0;
        break;
    case OPT_fdiagnostics_show_line_numbers:
        if (text_output_options *text = text_options_of(engine))
            text->show_line_numbers = value != 0;
        break;
    case OPT_fdiagnostics_show_option:
        if (text_output_options *text = text_options_of(engine))
            text->show_option = value != 0;
        break;
    case OPT_fdiagnostics_show_path_depths:
        if (text_output_options *text = text_options_of(engine))
            text->show_path_depths = value != 0;
        break;
    case OPT_fdiagnostics_parseable_fixits:
        if (text_output_options *text = text_options_of(engine))
            text->parseable_fixits = value != 0;
        break;
    case OPT_fdiagnostics_minimum_margin_width_:
        if (text_output_options *text = text_options_of(engine))
            text->min_margin_width = int(value);
        break;
    case OPT_fdiagnostics_path_format_:
        if (text_output_options *text = text_options_of(engine))
            text->path_format = int(value);
        break;
    case OPT_fdiagnostics_show_location_:
        diagnostic_engine_prefix_rule(engine, int(value));
        break;
    case OPT_fmessage_length_:
        diagnostic_engine_message_length(engine, int(value));
        break;
    case OPT_fdiagnostics_color_:
        diagnostic_engine_color_mode(engine, int(value));
        break;
    case OPT_fdiagnostics_urls_:
        diagnostic_engine_url_mode(engine, int(value));
        break;
    case OPT_fdiagnostics_format_:
        diagnostic_output_format_init(engine, int(value));
        break;
    case OPT_Werror_:
        if (driver)
            break;
        control_warning_as_error(argument, value, location, language_mask, handlers, options, marks,
                                 engine);
        break;
    case OPT_pedantic_errors:
        engine->pedantic_errors = true;
        // -Wpedantic is made an error, with VALUE deciding whether it is enabled.
        control_warning_option(OPT_Wpedantic, kind_error, nullptr, value != 0, location,
                               language_mask, handlers, options, marks, engine);
        break;
    case OPT_Wstrict_aliasing:
        ORV_ASSERT_IN(value == 0 || value == 1, "set_Wstrict_aliasing");
        // -Wstrict-aliasing on means level 3, and off means 0.
        options->x_Wstrict_aliasing_ = value != 0 ? 3 : 0;
        break;
    case OPT_Wstrict_overflow:
        // -Wstrict-overflow on means level 2.
        options->x_Wstrict_overflow_ = value != 0 ? 2 : 0;
        break;

    // Debug output.
    case OPT_g:
        select_debug_output(DEBUG_FORMAT_NONE, 1, argument, options, marks, location);
        break;
    case OPT_gtrax:
        select_debug_output(DEBUG_FORMAT_NONE, 2, argument, options, marks, location);
        break;
    case OPT_gsplit_dwarf:
        // -gsplit-dwarf passes an empty argument instead of its own.
        select_debug_output(DEBUG_FORMAT_NONE, 1, "", options, marks, location);
        break;
    case OPT_gstabs:
    case OPT_gstabsplus:
        select_debug_output(DEBUG_FORMAT_STABS, code == OPT_gstabsplus, argument, options, marks,
                            location);
        break;
    case OPT_gxcoff:
    case OPT_gxcoffplus:
        select_debug_output(DEBUG_FORMAT_XCOFF, code == OPT_gxcoffplus, argument, options, marks,
                            location);
        break;
    case OPT_gvms:
        select_debug_output(DEBUG_FORMAT_VMS, 0, argument, options, marks, location);
        break;
    case OPT_gdwarf:
    case OPT_gdwarf_dash:
        // A bare -gdwarf reuses the stored version, so the version check below still applies.
        // "-gdwarf4" is rejected as ambiguous, and no format is selected.
        if (code == OPT_gdwarf) {
            if (argument[0] != '\0') {
                error_at(location,
                         "%<-gdwarf%s%> is ambiguous; use %<-gdwarf-%s%> for DWARF version or "
                         "%<-gdwarf%> %<-g%s%> for debug level",
                         argument, argument, argument);
                break;
            }
            value = options->x_gdwarf_dash;
        }
        // "-gdwarf-4" stores 4. An unsupported version is reported, yet DWARF is still selected
        // with the version already stored.
        if (value >= 2 && value <= 5)
            options->x_gdwarf_dash = int32_t(value);
        else
            error_at(location, "dwarf version %wu is not supported", uint64_t(value));
        select_debug_output(DEBUG_FORMAT_DWARF2, 0, "", options, marks, location);
        break;
    case OPT_gz:
    case OPT_gz_:
        break;

    // Sanitizers.
    case OPT_fsanitize_:
        // Each list is parsed into the set that already exists, with VALUE passed along.
        state->sanitize_enabled =
            parse_sanitizer_list(argument, location, code, state->sanitize_enabled, value, true);
        if (state->sanitize_enabled & SANITIZE_KERNEL_ADDRESS)
            disable_user_asan_parameters(options, marks);
        break;
    case OPT_fsanitize_recover_:
        state->sanitize_recover =
            parse_sanitizer_list(argument, location, code, state->sanitize_recover, value, true);
        break;
    case OPT_fsanitize_coverage_:
        state->sanitize_coverage =
            parse_sanitizer_list(argument, location, code, state->sanitize_coverage, value, true);
        break;
    case OPT_fsanitize_recover:
        if (value != 0)
            state->sanitize_recover |= SANITIZE_UNDEFINED_RECOVERABLE;
        else
            state->sanitize_recover &= 0xfc00001f;
        break;
    case OPT_fsanitize_address_use_after_scope:
        options->x_fsanitize_address_use_after_scope = int32_t(value);
        break;

    // Profile feedback.
    case OPT_fprofile_generate_:
        // The joined forms copy the directory or file name onto the option obstack and always pass
        // 1. -fprofile-use= and -fauto-profile= also set their enabling variable.
        options->x_fprofile_dir_ = concat_on_option_obstack(argument, nullptr);
        profile_generate(options, marks, 1);
        break;
    case OPT_fprofile_generate:
        profile_generate(options, marks, value);
        break;
    case OPT_fprofile_use_:
        options->x_fprofile_dir_ = concat_on_option_obstack(argument, nullptr);
        options->x_fprofile_use = 1;
        profile_use(options, marks, 1);
        break;
    case OPT_fprofile_use:
        profile_use(options, marks, value);
        break;
    case OPT_fauto_profile_:
        options->x_fauto_profile_ = concat_on_option_obstack(argument, nullptr);
        options->x_fauto_profile = 1;
        auto_profile(options, marks, 1);
        break;
    case OPT_fauto_profile:
        auto_profile(options, marks, value);
        break;

    // Math groups.
    case OPT_ffast_math:
        set_fast_math_group(options, value);
        break;
    case OPT_funsafe_math_optimizations:
        set_unsafe_math_group(options, value);
        break;

    // Other cases.
    case OPT_aux_info:
        state->aux_info = true;
        break;
    case OPT_auxbase_strip: {
        char *copy = concat_on_option_obstack(argument, nullptr);
        // Trims in place. The name is kept only if something remains; otherwise x_auxbase keeps
        // its old value.
        trim_short_suffix(copy, std::strlen(copy));
        if (copy[0] != '\0')
            options->x_auxbase = copy;
        break;
    }
    case OPT_d:
        handle_dump_letters(argument, options, engine, location);
        break;
    case OPT_falign_functions_:
    case OPT_falign_jumps_:
    case OPT_falign_labels_:
    case OPT_falign_loops_: {
        const char *name = code == OPT_falign_functions_ ? "functions"
                           : code == OPT_falign_jumps_   ? "jumps"
                           : code == OPT_falign_labels_  ? "labels"
                                                         : "loops";
        // The parsed values are used only for checking the argument and are freed at once.
        vec<int> *values = nullptr;
        parse_alignment_spec(argument, name, values, true, location);
        vec_free(values);
        break;
    }
    case OPT_fcallgraph_info:
        // The plain form sets the value to 1 and discards bits from earlier "=" forms, which only
        // OR bits in; "-fcallgraph-info=su" after the plain form gives 3.
        options->x_fcallgraph_info = 1;
        break;
    case OPT_fcallgraph_info_:
        // Returning false makes apply_decoded_option fail, and read_cmdline_option then reports
        // the option as unrecognized. common_handle_option_auto is skipped.
        if (!parse_callgraph_info(argument, options))
            return false;
        break;
    case OPT_finline_limit_:
        // Half of the limit goes to each parameter, so -finline-limit=600 gives 300 and 300.
        set_option_unless_explicit(options, marks, OPT__param_eq_max_inline_insns_single_,
                                   value / 2);
        set_option_unless_explicit(options, marks, OPT__param_eq_max_inline_insns_auto_, value / 2);
        break;
    case OPT_finstrument_functions_exclude_function_list_:
        split_comma_list(&state->instrument_exclude_functions, argument);
        break;
    case OPT_finstrument_functions_exclude_file_list_:
        split_comma_list(&state->instrument_exclude_files, argument);
        break;
    case OPT_fipa_icf:
        options->x_fipa_icf_functions = int32_t(value);
        options->x_fipa_icf_variables = int32_t(value);
        break;
    case OPT_flto:
        // -flto stores an empty, non-null string, and -fno-lto stores null.
        options->x_flto_ = value != 0 ? "" : nullptr;
        break;
    case OPT_flto_:
        // The argument is only checked here.
        if (!is_lto_argument(argument))
            error_at(location, "unrecognized argument to %<-flto=%> option: %qs", argument);
        break;
    case OPT_foffload_:
        parse_offload_targets(argument, options);
        break;
    case OPT_foffload_abi_:
        error_at(location, "%<-foffload-abi%> option can be specified only for offload compiler");
        break;
    case OPT_fpack_struct_:
        // Accepts 1, 2, 4, 8 and 16. For a power of two, value & (value - 1) is 0, while 12 gives
        // 8 and is reported.
        if (value >= 1 && value <= 16 && (value & (value - 1)) == 0)
            state->pack_struct_alignment = int32_t(value);
        else
            error_at(location, "structure alignment must be a small power of two, not %wu",
                     uint64_t(value));
        break;
    case OPT_fpatchable_function_entry_:
        // The result goes to active_option_values, not to OPTIONS.
        parse_patchable_entry(argument);
        break;
    case OPT_frandom_seed:
    case OPT_fstack_limit:
        // Only the negative forms are accepted.
        if (value != 0)
            return false;
        break;
    case OPT_fsched_stalled_insns_:
        // 0 is stored as -1.
        options->x_fsched_stalled_insns = value != 0 ? int32_t(value) : -1;
        break;
    case OPT_fsched_stalled_insns_dep_:
        options->x_fsched_stalled_insns_dep = int32_t(value);
        break;
    case OPT_fstack_check_:
        // "generic" and "specific" give the same mode. An unknown word only warns and leaves the
        // mode as it was.
        if (std::strcmp(argument, "no") == 0)
            state->stack_check_mode = 0;
        else if (std::strcmp(argument, "generic") == 0 || std::strcmp(argument, "specific") == 0)
            state->stack_check_mode = 1;
        else
            warning_at(location, 0, "unknown stack check parameter %qs", argument);
        break;
    case OPT_fstack_usage:
        options->x_fstack_usage = int32_t(value);
        state->stack_usage_info = value != 0;
        break;
    case OPT_Wstack_usage_:
        // A value of -1 turns stack usage information off.
        state->stack_usage_info = value != -1;
        break;
    case OPT_fstrict_overflow:
        // Enabling strict overflow clears both wrap options. Disabling it sets them and clears
        // -ftrapv, and -ftrapv and -fwrapv each clear the other when enabled.
        options->x_fwrapv = value == 0;
        options->x_fwrapv_pointer = value == 0;
        if (value == 0)
            options->x_ftrapv = 0;
        break;
    case OPT_ftrapv:
        if (value != 0)
            options->x_fwrapv = 0;
        break;
    case OPT_fwrapv:
        if (value != 0)
            options->x_ftrapv = 0;
        break;

    // Nothing beyond the stored value and the implied options.
    case OPT__completion_:
    case OPT_O:
    case OPT_Ofast:
    case OPT_Og:
    case OPT_Os:
    case OPT_fasan_shadow_offset_:
    case OPT_fcall_saved_dash:
    case OPT_fcall_used_dash:
    case OPT_fdbg_cnt_:
    case OPT_fdebug_prefix_map_:
    case OPT_fdump_dash:
    case OPT_ffile_prefix_map_:
    case OPT_ffixed_dash:
    case OPT_fopt_info:
    case OPT_fopt_info_dash:
    case OPT_fplugin_arg_dash:
    case OPT_fplugin_:
    case OPT_frandom_seed_:
    case OPT_fsched_verbose_:
    case OPT_fstack_limit_register_:
    case OPT_fstack_limit_symbol_:
    case OPT_ftree_vectorize:
    case OPT_fuse_ld_eq_brass:
    case OPT_fuse_ld_eq_plank:
    case OPT_fuse_ld_eq_quill:
    case OPT_fuse_linker_plugin:
        break;

    default:
        // Any option without a case here must have a variable, which apply_decoded_option has
        // already stored.
        ORV_ASSERT_IN(option_table[code].variable_offset != OPTION_NO_VARIABLE,
                      "common_handle_option");
        break;
    }

    // Runs on every path that reaches the end. The early returns for a bad callgraph list and for
    // a positive random-seed or stack-limit form skip it.
    common_handle_option_auto(options, marks, decoded, language_mask, kind, location, handlers,
                              engine);
    return true;
}

}  // namespace orv
