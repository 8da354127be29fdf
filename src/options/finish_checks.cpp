// The finishing checks, in the order they run.
#include <cstring>

#include "diagnostics/report.h"
#include "options/common_handler_sanitize.h"
#include "options/finish_checks.h"
#include "options/finish_checks_helpers.h"
#include "options/implied.h"
#include "options/target_hooks.h"
#include "support/assertion.h"

namespace orv {

// Any nonzero value, -1 included, counts as on.
static bool on(const option_values *options, uint32_t code)
{
    return option_integer_value(options, code) != 0;
}

// Without a directory part of its own, the dump base goes into the dump
// directory, or else beside the auxiliary output.
static void prefix_dump_base(option_values *options)
{
    const char *base = options->x_dumpbase;
    // A null base returns without setting the flag. After the first non-null base, the flag stops
    // any later call from prefixing again.
    if (base == nullptr || options->state.dump_base_prefixed)
        return;
    // A base that already contains '/' or '\\' is left unchanged. Base "a.c" with dump directory
    // "out/" becomes "out/a.c". Otherwise, the part of the auxiliary name before the point that
    // stem_of_path reports is prepended, and nothing is prepended when that point is the start.
    if (std::strpbrk(base, "/\\") == nullptr) {
        const char *aux = options->x_auxbase;
        if (options->x_dumpdir != nullptr)
            options->x_dumpbase = concat_on_option_obstack(options->x_dumpdir, base, nullptr);
        else if (aux != nullptr && std::strcmp(aux, "/dev/null") != 0) {
            const char *aux_name;
            stem_of_path(aux, &aux_name);
            if (aux_name != aux) {
                char *directory = concat_on_option_obstack(aux, nullptr);
                directory[aux_name - aux] = '\0';
                options->x_dumpbase = concat_on_option_obstack(directory, base, nullptr);
            }
        }
    }
    options->state.dump_base_prefixed = true;
}

// Turns partitioning off (and plain block reordering on), with the note when
// it was asked for explicitly.
static void disable_partitioning(option_values *options, const option_values *marks,
                                 location_t location, const char *note)
{
    // The note appears only when partitioning was requested on the command line, but partitioning
    // is turned off either way.
    if (option_set_explicitly(marks, OPT_freorder_blocks_and_partition))
        inform(location, note);
    set_option_value(options, OPT_freorder_blocks_and_partition, 0);
    set_option_value(options, OPT_freorder_blocks, 1);
}

static void check_block_partitioning(option_values *options, const option_values *marks,
                                     location_t location)
{
    // Unwind kinds 1 and 3 and above count as target unwind info here. Kinds 0 and 2 leave only
    // the named-sections test in the last check.
    int unwind_kind = target_hooks.unwind_info_kind(options);
    bool target_unwind = unwind_kind == 1 || unwind_kind >= 3;
    if (on(options, OPT_fexceptions) && on(options, OPT_freorder_blocks_and_partition) &&
        target_unwind)
        disable_partitioning(options, marks, location,
                             "%<-freorder-blocks-and-partition%> does not work with exceptions "
                             "on this architecture");
    if (on(options, OPT_funwind_tables) && !target_hooks.unwind_tables_default &&
        on(options, OPT_freorder_blocks_and_partition) && target_unwind)
        disable_partitioning(options, marks, location,
                             "%<-freorder-blocks-and-partition%> does not support unwind info "
                             "on this architecture");
    if (on(options, OPT_freorder_blocks_and_partition) &&
        (!target_hooks.have_named_sections ||
         (on(options, OPT_funwind_tables) && target_hooks.unwind_tables_default && target_unwind)))
        disable_partitioning(options, marks, location,
                             "%<-freorder-blocks-and-partition%> does not work on this "
                             "architecture");
}

static void check_sanitizers(option_values *options, option_values *marks, location_t location)
{
    uint32_t enabled = options->state.sanitize_enabled;
    // Pointer comparison and subtraction checks each require user or kernel address sanitizing.
    if (!(enabled & (SANITIZE_USER_ADDRESS | SANITIZE_KERNEL_ADDRESS))) {
        if (enabled & SANITIZE_POINTER_COMPARE)
            error_at(location, "%<-fsanitize=pointer-compare%> must be combined with "
                               "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
        if (enabled & SANITIZE_POINTER_SUBTRACT)
            error_at(location, "%<-fsanitize=pointer-subtract%> must be combined with "
                               "%<-fsanitize=address%> or %<-fsanitize=kernel-address%>");
    }
    if ((enabled & SANITIZE_USER_ADDRESS) && (enabled & SANITIZE_KERNEL_ADDRESS))
        error_at(location,
                 "%<-fsanitize=address%> is incompatible with %<-fsanitize=kernel-address%>");
    if ((enabled & SANITIZE_ADDRESS) && (enabled & SANITIZE_THREAD))
        error_at(location,
                 "%<-fsanitize=address%> and %<-fsanitize=kernel-address%> are incompatible "
                 "with %<-fsanitize=thread%>");
    if ((enabled & SANITIZE_LEAK) && (enabled & SANITIZE_THREAD))
        error_at(location, "%<-fsanitize=leak%> is incompatible with %<-fsanitize=thread%>");
    // Each non-recoverable sanitizer whose bits appear in the recover mask gets its own error. The
    // row with a null name ends the scan.
    for (const sanitizer_entry *row = sanitizer_table; row->name != nullptr; row++)
        if (!row->recoverable && (row->mask & options->state.sanitize_recover))
            error_at(location, "%<-fsanitize-recover=%s%> is not supported", row->name);

    // "null", "nonnull-attribute" and "returns-nonnull-attribute".
    if (enabled & 0x180400)
        set_option_value(options, OPT_fdelete_null_pointer_checks, 0);
    // Any sanitizer other than leak and unreachable turns off aggressive loop optimizations.
    if (enabled & ~(SANITIZE_LEAK | SANITIZE_UNREACHABLE))
        set_option_value(options, OPT_faggressive_loop_optimizations, 0);
    if (enabled & SANITIZE_USER_ADDRESS)
        set_option_unless_explicit(options, marks, OPT_fsanitize_address_use_after_scope, 1);
    // Use-after-scope forces stack reuse to 0, after reporting an explicit nonzero stack reuse
    // request as an error.
    if (on(options, OPT_fsanitize_address_use_after_scope)) {
        if (on(options, OPT_fstack_reuse_) && option_set_explicitly(marks, OPT_fstack_reuse_))
            error_at(location,
                     "%<-fsanitize-address-use-after-scope%> requires %<-fstack-reuse=none%> "
                     "option");
        set_option_value(options, OPT_fstack_reuse_, 0);
    }
    if ((enabled & SANITIZE_USER_ADDRESS) && on(options, OPT_fquv_tm))
        sorry_at_input("transactional memory is not supported with %<-fsanitize=address%>");
    if ((enabled & SANITIZE_KERNEL_ADDRESS) && on(options, OPT_fquv_tm))
        sorry_at_input("transactional memory is not supported with "
                       "%<-fsanitize=kernel-address%>");
}

// Options that live patching cannot allow: an explicit request is an error,
// otherwise the option is turned off.
static void restrict_for_live_patching(option_values *options, const option_values *marks,
                                       location_t location, const uint32_t *codes, size_t count,
                                       const char *message)
{
    // For example, an explicit -fipa-icf produces an error naming it, while an option that is on
    // only by default, or explicitly off, is simply set to 0.
    for (size_t i = 0; i < count; i++) {
        if (option_set_explicitly(marks, codes[i]) && on(options, codes[i]))
            error_at(location, message, option_text(&option_table[codes[i]]));
        else
            set_option_value(options, codes[i], 0);
    }
}

static void control_options_for_live_patching(option_values *options, const option_values *marks,
                                              location_t location, int64_t level)
{
    static const uint32_t static_only[] = {OPT_fipa_cp_clone, OPT_fipa_sra, OPT_fpartial_inlining,
                                           OPT_fipa_cp};
    static const uint32_t clone_or_static[] = {OPT_fwhole_program,
                                               OPT_fipa_pta,
                                               OPT_fipa_reference,
                                               OPT_fipa_ra,
                                               OPT_fipa_icf,
                                               OPT_fipa_icf_functions,
                                               OPT_fipa_icf_variables,
                                               OPT_fipa_bit_cp,
                                               OPT_fipa_vrp,
                                               OPT_fipa_pure_const,
                                               OPT_fipa_reference_addressable,
                                               OPT_fipa_stack_alignment};
    ORV_ASSERT_IN(level >= 1 && level <= 2, "control_options_for_live_patching");
    // Level 1 restricts both lists; level 2 restricts only the second.
    if (level == 1)
        restrict_for_live_patching(
            options, marks, location, static_only, sizeof static_only / sizeof static_only[0],
            "%qs is incompatible with %<-flive-patching=inline-only-static%>");
    restrict_for_live_patching(
        options, marks, location, clone_or_static,
        sizeof clone_or_static / sizeof clone_or_static[0],
        "%qs is incompatible with %<-flive-patching=inline-only-static|inline-clone%>");
}

void finalize_option_consistency(option_values *options, option_values *marks, location_t location)
{
    option_state *state = &options->state;

    prefix_dump_base(options);

    // Without unit-at-a-time, section anchors and toplevel reorder are both forced off. A toplevel
    // reorder of 1 is reported whatever its origin, and anchors are reported only when explicitly
    // on.
    if (!on(options, OPT_funit_at_a_time)) {
        if (option_set_explicitly(marks, OPT_fsection_anchors) && options->x_fsection_anchors)
            error_at(location, "section anchors must be disabled when unit-at-a-time is disabled");
        options->x_fsection_anchors = 0;
        if (options->x_ftoplevel_reorder == 1)
            error_at(location, "toplevel reorder must be disabled when unit-at-a-time is disabled");
        options->x_ftoplevel_reorder = 0;
    }

    // A self-test request makes the run syntax-only.
    if (options->x_fself_test_ != nullptr)
        set_option_value(options, OPT_fsyntax_only, 1);

    if (on(options, OPT_fquv_tm) && on(options, OPT_fnon_call_exceptions))
        sorry_at_input("transactional memory is not supported with non-call exceptions");

    // Toplevel reorder 2 means not decided yet.
    bool explicit_anchors =
        options->x_fsection_anchors && option_set_explicitly(marks, OPT_fsection_anchors);
    // At optimize 0, an undecided toplevel reorder is turned off along with anchors, unless
    // anchors were explicitly enabled, in which case reorder stays 2.
    if (state->optimize == 0 && options->x_ftoplevel_reorder == 2 && !explicit_anchors) {
        options->x_ftoplevel_reorder = 0;
        options->x_fsection_anchors = 0;
    }
    if (options->x_ftoplevel_reorder == 0) {
        if (options->x_fsection_anchors && option_set_explicitly(marks, OPT_fsection_anchors))
            error_at(location,
                     "section anchors must be disabled when toplevel reorder is disabled");
        options->x_fsection_anchors = 0;
    }

    // PIE and PIC are resolved once per options record, where -1 means unset and becomes 0. A
    // nonzero PIE is copied into PIC, so flag_pie 2 gives flag_pic 2 and leaves shared_library
    // untouched. A nonzero PIC without PIE marks a shared library.
    if (!state->options_finished) {
        if (options->flag_pie == -1)
            options->flag_pie = 0;
        if (options->flag_pie != 0)
            options->flag_pic = options->flag_pie;
        else {
            if (options->flag_pic == -1)
                options->flag_pic = 0;
            if (options->flag_pic != 0)
                state->shared_library = true;
        }
        state->options_finished = true;
    }

    // Unlike PIC, an unset stack protector (-1) is resolved to 0 on every call.
    if (options->flag_stack_protect == -1)
        options->flag_stack_protect = 0;
    // Without optimization, inlining is disabled and its warning is silenced.
    if (state->optimize == 0) {
        set_option_value(options, OPT_Winline, 0);
        options->flag_no_inline = 1;
    }

    check_block_partitioning(options, marks, location);

    // Outer-loop pipelining is cleared whenever selective scheduling pipelining is off.
    if (!on(options, OPT_fsel_sched_pipelining))
        set_option_value(options, OPT_fsel_sched_pipelining_outer_loops, 0);

    // Conserving stack sets the two large-stack-frame params to 100 and 40 unless they were given.
    if (on(options, OPT_fconserve_stack)) {
        set_option_unless_explicit(options, marks, OPT__param_eq_large_stack_frame_, 100);
        set_option_unless_explicit(options, marks, OPT__param_eq_large_stack_frame_growth_, 40);
    }

    // LTO output forces fat objects on and whole program off, and reports an explicit
    // -fno-fat-lto-objects. Split DWARF is disabled with a note.
    if (options->x_flto_ != nullptr) {
        state->generate_lto = true;
        set_option_value(options, OPT_fwhole_program, 0);
        if (!on(options, OPT_ffat_lto_objects)) {
            if (option_set_explicitly(marks, OPT_ffat_lto_objects))
                error_at(location,
                         "%<-fno-fat-lto-objects%> are supported only with linker plugin");
            set_option_value(options, OPT_ffat_lto_objects, 1);
        }
        if (on(options, OPT_gsplit_dwarf)) {
            inform(location, "%<-gsplit-dwarf%> is not supported with LTO, disabling");
            set_option_value(options, OPT_gsplit_dwarf, 0);
        }
    }

    // A split stack of -1 means unset. A nonzero value the target rejects is reported and cleared.
    if (options->x_fsplit_stack == -1)
        options->x_fsplit_stack = 0;
    if (options->x_fsplit_stack != 0 && !target_hooks.split_stack_supported(true, options)) {
        error_at(location, "%<-fsplit-stack%> is not supported by this compiler configuration");
        options->x_fsplit_stack = 0;
    }
    // Split stack turns partitioning off only when partitioning was not explicit. Partitioning
    // that remains on then enables function reordering, unless that was set on the command line.
    if (options->x_fsplit_stack != 0 && on(options, OPT_freorder_blocks_and_partition) &&
        !option_set_explicitly(marks, OPT_freorder_blocks_and_partition))
        set_option_value(options, OPT_freorder_blocks_and_partition, 0);
    if (on(options, OPT_freorder_blocks_and_partition))
        set_option_unless_explicit(options, marks, OPT_freorder_functions, 1);

    if (on(options, OPT_gsplit_dwarf))
        options->debug_generate_pub_sections = 2;

    // The sanitizer checks run after the LTO and partitioning steps and may themselves change
    // options such as stack reuse.
    check_sanitizers(options, marks, location);

    int64_t live_patching = option_integer_value(options, OPT_flive_patching_);
    // Live patching with LTO is reported as unsupported, yet its restrictions below are still
    // applied.
    if (live_patching != 0 && options->x_flto_ != nullptr)
        sorry_at_input("live patching is not supported with LTO");
    if (on(options, OPT_fvtable_verify_) && options->x_flto_ != nullptr)
        sorry_at_input("vtable verification is not supported with LTO");
    if (live_patching != 0)
        control_options_for_live_patching(options, marks, location, live_patching);

    // unroll-all-loops implies unroll-loops, which is set before the complete-unroll growth
    // default is computed. That default is on when unrolling or peeling loops, or at optimize 3
    // and above.
    if (on(options, OPT_funroll_all_loops))
        set_option_value(options, OPT_funroll_loops, 1);
    set_option_unless_explicit(options, marks, OPT_funroll_completely_grow_size,
                               on(options, OPT_funroll_loops) || on(options, OPT_fpeel_loops) ||
                                   state->optimize >= 3);
}

}  // namespace orv
