// The part of the options record that has no row in the option table: state
// that the option handlers, the help listings and the finishing checks keep
// beside the option variables. It is the last member of option_values and
// starts zeroed in the default image.
#pragma once

#include <cstdint>

namespace orv {

template <typename T>
struct vec;

struct option_state {
    // Explicit marks of the x86 instruction-set words (the features set or
    // cleared on the command line).
    int64_t isa_flags_explicit;
    int64_t isa_flags2_explicit;
    // Set by "--help", "--version" and the like: stop after the options.
    bool exit_after_options;
    bool hsa_disabled;
    bool extended_debug;
    bool stack_usage_info;
    bool aux_info;
    // The dump flags of "-d".
    bool dump_assembler_debugging;
    bool dump_rtl_in_assembler;
    bool dump_print_asm_names;
    bool dump_rtl_and_exit;
    bool dump_rtl_file;
    // Debug output: level 0..3 and format (0 none, 1 stabs, 2 dwarf-2,
    // 3 xcoff, 4 vms).
    int32_t debug_level;
    int32_t debug_format;
    // Struct-debug settings for definitions, direct and indirect uses, of
    // ordinary and of generic types.
    int32_t struct_debug_ordinary[3];
    int32_t struct_debug_generic[3];
    // Optimisation level 0..255 and the size, fast and debug levels.
    int32_t optimize;
    bool optimize_size;
    bool optimize_fast;
    bool optimize_debug;
    int32_t pack_struct_alignment;
    int32_t stack_check_mode;
    uint32_t sanitize_enabled;
    uint32_t sanitize_recover;
    uint32_t sanitize_coverage;
    int64_t patchable_entry_size;
    int64_t patchable_entry_start;
    // Bytes a front end sets when it has fixed a math option itself.
    bool frontend_set_unsafe_math;
    bool frontend_set_finite_math;
    bool frontend_set_math_errno;
    bool frontend_set_excess_precision;
    bool frontend_set_signaling_nans;
    bool frontend_set_rounding_math;
    bool frontend_set_cx_limited_range;
    bool frontend_set_trapping_math;
    bool frontend_set_signed_zeros;
    bool frontend_set_associative_math;
    bool frontend_set_reciprocal_math;
    // Help listings: output width (0 = not determined), and the printed marks
    // of options and enumerations (allocated on first use).
    int32_t help_columns;
    unsigned char *help_printed;
    unsigned char *help_enum_printed;
    // Instrumentation exclusion lists.
    vec<char *> *instrument_exclude_functions;
    vec<char *> *instrument_exclude_files;
    // Finishing checks.
    bool dump_base_prefixed;
    bool options_finished;
    bool shared_library;
    bool generate_lto;
};

}  // namespace orv
