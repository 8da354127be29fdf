// The implication handlers: for the option just handled (the trigger), each
// implied option without an explicit mark is applied as a generated option.
// Each handler is a table of implications, in the order they are applied.
#include "options/implied.h"
#include "support/assertion.h"

namespace orv {

namespace {

enum implied_value_rule : uint8_t {
    IMPLY_SAME,          // the trigger's value
    IMPLY_WHEN_ON,       // N when the trigger's value is non-zero, else 0
    IMPLY_LEVEL_ABOVE,   // 1 when the trigger's own variable exceeds N (0 when off)
    IMPLY_UNUSED_EXTRA,  // "-Wunused" and "-Wextra" both on
};

struct implication {
    uint16_t trigger;
    uint16_t implied;
    implied_value_rule rule;
    int8_t n;
};

}  // namespace

#define SAME(trigger, implied) {OPT_##trigger, OPT_##implied, IMPLY_SAME, 0}
#define WHEN_ON(trigger, implied, n) {OPT_##trigger, OPT_##implied, IMPLY_WHEN_ON, n}
#define LEVEL_ABOVE(trigger, implied, n) {OPT_##trigger, OPT_##implied, IMPLY_LEVEL_ABOVE, n}
#define UNUSED_EXTRA(trigger, implied) {OPT_##trigger, OPT_##implied, IMPLY_UNUSED_EXTRA, 0}

static const implication common_implications[] = {
    SAME(Wextra, Wabsolute_value),
    SAME(Wextra, Wcast_function_type),
    SAME(Wextra, Wclobbered),
    SAME(Wextra, Wempty_body),
    SAME(Wextra, Wexpansion_to_defined),
    SAME(Wextra, Wignored_qualifiers),
    SAME(Wextra, Wmissing_field_initializers),
    SAME(Wextra, Wmissing_parameter_type),
    SAME(Wextra, Wold_style_declaration),
    SAME(Wextra, Woverride_init),
    SAME(Wextra, Wsign_compare),
    SAME(Wextra, Wsized_deallocation),
    SAME(Wextra, Wtype_limits),
    SAME(Wextra, Wuninitialized),
    UNUSED_EXTRA(Wextra, Wunused_but_set_parameter),
    UNUSED_EXTRA(Wextra, Wunused_parameter),
    SAME(Wpedantic, Wexpansion_to_defined),
    SAME(Wshadow, Wshadow_ivar),
    SAME(Wshadow, Wshadow_eq_local),
    SAME(Wshadow_eq_local, Wshadow_eq_compatible_local),
    SAME(Wuninitialized, Wmaybe_uninitialized),
    UNUSED_EXTRA(Wunused, Wunused_but_set_parameter),
    SAME(Wunused, Wunused_but_set_variable),
    SAME(Wunused, Wunused_function),
    SAME(Wunused, Wunused_label),
    SAME(Wunused, Wunused_local_typedefs),
    UNUSED_EXTRA(Wunused, Wunused_parameter),
    SAME(Wunused, Wunused_value),
    SAME(Wunused, Wunused_variable),
    SAME(ftree_vectorize, ftree_loop_vectorize),
    SAME(ftree_vectorize, ftree_slp_vectorize),
};

static const implication c_implications[] = {
    SAME(Wabi, Wpsabi),
    SAME(Wall, Waddress),
    WHEN_ON(Wall, Warray_bounds_, 1),
    SAME(Wall, Wbool_compare),
    SAME(Wall, Wbool_operation),
    SAME(Wall, Wchar_subscripts),
    SAME(Wall, Wcomment),
    SAME(Wall, Wduplicate_decl_specifier),
    SAME(Wall, Wenum_compare),
    WHEN_ON(Wall, Wformat_, 1),
    SAME(Wall, Wframe_address),
    SAME(Wall, Wimplicit),
    SAME(Wall, Wint_in_bool_context),
    SAME(Wall, Wlogical_not_parentheses),
    WHEN_ON(Wall, Wmain, 2),
    SAME(Wall, Wmaybe_uninitialized),
    SAME(Wall, Wmemset_elt_size),
    SAME(Wall, Wmemset_transposed_args),
    SAME(Wall, Wmisleading_indentation),
    SAME(Wall, Wmissing_attributes),
    SAME(Wall, Wmissing_braces),
    SAME(Wall, Wmultistatement_macros),
    SAME(Wall, Wnonnull),
    SAME(Wall, Wnonnull_compare),
    SAME(Wall, Wopenmp_simd),
    SAME(Wall, Wpacked_not_aligned),
    SAME(Wall, Wparentheses),
    SAME(Wall, Wpointer_sign),
    SAME(Wall, Wrestrict),
    SAME(Wall, Wreturn_type),
    SAME(Wall, Wsequence_point),
    SAME(Wall, Wsizeof_pointer_div),
    SAME(Wall, Wsizeof_pointer_memaccess),
    WHEN_ON(Wall, Wstrict_aliasing_, 3),
    WHEN_ON(Wall, Wstrict_overflow_, 1),
    WHEN_ON(Wall, Wstringop_overflow_, 2),
    SAME(Wall, Wstringop_truncation),
    SAME(Wall, Wswitch),
    SAME(Wall, Wtautological_compare),
    SAME(Wall, Wtrigraphs),
    SAME(Wall, Wuninitialized),
    WHEN_ON(Wall, Wunknown_pragmas, 1),
    SAME(Wall, Wunused),
    SAME(Wall, Wvolatile_register_var),
    SAME(Wall, Wzero_length_bounds),
    SAME(Wcplusplus_compat, Wenum_compare),
    SAME(Wc90_c99_compat, Wlong_long),
    SAME(Wconversion, Wfloat_conversion),
    SAME(Wconversion, Wsign_conversion),
    SAME(Wextra, Wenum_conversion),
    WHEN_ON(Wextra, Wimplicit_fallthrough_, 3),
    SAME(Wextra, Wstring_compare),
    LEVEL_ABOVE(Wformat_, Wformat_contains_nul, 0),
    LEVEL_ABOVE(Wformat_, Wformat_diag, 0),
    LEVEL_ABOVE(Wformat_, Wformat_extra_args, 0),
    LEVEL_ABOVE(Wformat_, Wformat_nonliteral, 1),
    LEVEL_ABOVE(Wformat_, Wformat_overflow_, 0),
    LEVEL_ABOVE(Wformat_, Wformat_security, 1),
    LEVEL_ABOVE(Wformat_, Wformat_truncation_, 0),
    LEVEL_ABOVE(Wformat_, Wformat_y2k, 1),
    LEVEL_ABOVE(Wformat_, Wformat_zero_length, 0),
    LEVEL_ABOVE(Wformat_, Wnonnull, 0),
    SAME(Wimplicit, Wimplicit_function_declaration),
    SAME(Wimplicit, Wimplicit_int),
    SAME(Wparentheses, Wdangling_else),
    SAME(Wpedantic, Wendif_labels),
    WHEN_ON(Wpedantic, Wmain, 2),
    SAME(Wpedantic, Woverlength_strings),
    SAME(Wpedantic, Wpointer_arith),
    SAME(Wpedantic, Wpointer_sign),
    SAME(Wpedantic, Wvariadic_macros),  // as "-Wtraditional"
    SAME(Wtraditional, Wvariadic_macros),
    SAME(Wunused, Wunused_variable),
    WHEN_ON(Wunused_variable, Wunused_const_variable_, 1),
};

static const implication cxx_implications[] = {
    SAME(Wabi, Wnoexcept_type),
    SAME(Wabi, Wpsabi),
    SAME(Wall, Waddress),
    WHEN_ON(Wall, Waligned_new_, 1),
    WHEN_ON(Wall, Warray_bounds_, 1),
    SAME(Wall, Wbool_compare),
    SAME(Wall, Wbool_operation),
    SAME(Wall, Wcplusplus11_compat),
    SAME(Wall, Wcplusplus14_compat),
    SAME(Wall, Wcplusplus17_compat),
    SAME(Wall, Wcplusplus20_compat),
    WHEN_ON(Wall, Wcatch_value_, 1),
    SAME(Wall, Wchar_subscripts),
    SAME(Wall, Wclass_memaccess),
    SAME(Wall, Wcomment),
    SAME(Wall, Wdelete_non_virtual_dtor),
    WHEN_ON(Wall, Wformat_, 1),
    SAME(Wall, Wframe_address),
    SAME(Wall, Winit_self),
    SAME(Wall, Wint_in_bool_context),
    SAME(Wall, Wlogical_not_parentheses),
    SAME(Wall, Wmaybe_uninitialized),
    SAME(Wall, Wmemset_elt_size),
    SAME(Wall, Wmemset_transposed_args),
    SAME(Wall, Wmisleading_indentation),
    SAME(Wall, Wmissing_attributes),
    SAME(Wall, Wmultistatement_macros),
    SAME(Wall, Wnarrowing),
    SAME(Wall, Wnonnull),
    SAME(Wall, Wnonnull_compare),
    SAME(Wall, Wopenmp_simd),
    SAME(Wall, Wpacked_not_aligned),
    SAME(Wall, Wparentheses),
    SAME(Wall, Wpessimizing_move),
    SAME(Wall, Wreorder),
    SAME(Wall, Wrestrict),
    SAME(Wall, Wreturn_type),
    SAME(Wall, Wsequence_point),
    SAME(Wall, Wsign_compare),
    SAME(Wall, Wsizeof_pointer_div),
    SAME(Wall, Wsizeof_pointer_memaccess),
    WHEN_ON(Wall, Wstrict_aliasing_, 3),
    WHEN_ON(Wall, Wstrict_overflow_, 1),
    WHEN_ON(Wall, Wstringop_overflow_, 2),
    SAME(Wall, Wstringop_truncation),
    SAME(Wall, Wswitch),
    SAME(Wall, Wtautological_compare),
    SAME(Wall, Wtrigraphs),
    SAME(Wall, Wuninitialized),
    WHEN_ON(Wall, Wunknown_pragmas, 1),
    SAME(Wall, Wunused),
    SAME(Wall, Wvolatile_register_var),
    SAME(Wall, Wzero_length_bounds),
    SAME(Wcplusplus11_compat, Wnarrowing),
    SAME(Wcplusplus17_compat, Wnoexcept_type),
    SAME(Wconversion, Wfloat_conversion),
    SAME(Weffcplusplus, Wdelete_non_virtual_dtor),
    SAME(Weffcplusplus, Wnon_virtual_dtor),
    SAME(Wextra, Wdeprecated_copy),
    WHEN_ON(Wextra, Wimplicit_fallthrough_, 3),
    SAME(Wextra, Wredundant_move),
    SAME(Wextra, Wstring_compare),
    LEVEL_ABOVE(Wformat_, Wformat_contains_nul, 0),
    LEVEL_ABOVE(Wformat_, Wformat_diag, 0),
    LEVEL_ABOVE(Wformat_, Wformat_extra_args, 0),
    LEVEL_ABOVE(Wformat_, Wformat_nonliteral, 1),
    LEVEL_ABOVE(Wformat_, Wformat_overflow_, 0),
    LEVEL_ABOVE(Wformat_, Wformat_security, 1),
    LEVEL_ABOVE(Wformat_, Wformat_truncation_, 0),
    LEVEL_ABOVE(Wformat_, Wformat_y2k, 1),
    LEVEL_ABOVE(Wformat_, Wformat_zero_length, 0),
    SAME(Wformat_, Wnonnull),
    SAME(Wparentheses, Wdangling_else),
    SAME(Wpedantic, Wendif_labels),
    WHEN_ON(Wpedantic, Wmain, 2),
    SAME(Wpedantic, Woverlength_strings),
    SAME(Wpedantic, Wpointer_arith),
    SAME(Wpedantic, Wvariadic_macros),  // as "-Wtraditional"
    SAME(Wtraditional, Wvariadic_macros),
    SAME(Wunused, Wunused_variable),
};

static const implication d_implications[] = {
    SAME(Wall, Wunknown_pragmas),
};

static const implication fortran_implications[] = {
    SAME(Wall, Waliasing),
    SAME(Wall, Wampersand),
    SAME(Wall, Wc_binding_type),
    SAME(Wall, Wcharacter_truncation),
    SAME(Wall, Wconversion),
    SAME(Wall, Winteger_division),
    SAME(Wall, Wintrinsic_shadow),
    SAME(Wall, Wintrinsics_std),
    SAME(Wall, Wline_truncation),
    SAME(Wall, Wmaybe_uninitialized),
    SAME(Wall, Wreal_q_constant),
    SAME(Wall, Wreturn_type),
    SAME(Wall, Wsurprising),
    SAME(Wall, Wtabs),
    SAME(Wall, Wtarget_lifetime),
    SAME(Wall, Wundefined_do_loop),
    SAME(Wall, Wuninitialized),
    SAME(Wall, Wunused),
    SAME(Wall, Wunused_dummy_argument),
    SAME(Wall, Wzerotrip),
    SAME(Wextra, Wcompare_reals),
    SAME(Wextra, Wdo_subscript),
    SAME(Wextra, Wfunction_elimination),
    SAME(Wpedantic, Wampersand),
    SAME(Wpedantic, Wtabs),
    SAME(Wrealloc_lhs_all, Wrealloc_lhs),
    SAME(std_eq_legacy, fallow_argument_mismatch),
};

static const implication lto_implications[] = {
    WHEN_ON(Wall, Warray_bounds_, 1),
    SAME(Wall, Wmaybe_uninitialized),
    SAME(Wall, Wnonnull),
    WHEN_ON(Wall, Wstringop_overflow_, 2),
    SAME(Wall, Wstringop_truncation),
    SAME(Wall, Wuninitialized),
    LEVEL_ABOVE(Wformat_, Wformat_overflow_, 0),
    LEVEL_ABOVE(Wformat_, Wformat_truncation_, 0),
    SAME(Wformat_, Wnonnull),
};

#undef SAME
#undef WHEN_ON
#undef LEVEL_ABOVE
#undef UNUSED_EXTRA

// The Objective-C languages: as C and C++ without these two "-Wall" rows.
static bool objc_leaves_out(const implication *rule)
{
    return rule->trigger == OPT_Wall &&
           (rule->implied == OPT_Wmisleading_indentation || rule->implied == OPT_Wopenmp_simd);
}

static int64_t implied_value(const implication *rule, const option_values *options, int64_t v)
{
    switch (rule->rule) {
    case IMPLY_SAME:
        return v;
    case IMPLY_WHEN_ON:
        return v != 0 ? rule->n : 0;
    case IMPLY_LEVEL_ABOVE:
        return v != 0 && option_integer_value(options, rule->trigger) > rule->n;
    case IMPLY_UNUSED_EXTRA:
        return option_integer_value(options, OPT_Wunused) != 0 &&
               option_integer_value(options, OPT_Wextra) != 0;
    }
    return v;
}

static void apply_implications(const implication *rules, size_t count, bool objc,
                               option_values *options, option_values *marks,
                               const parsed_option *decoded, uint32_t language_mask, int kind,
                               location_t location, const option_handler_set *handlers,
                               diagnostic_engine *engine)
{
    if (decoded->canonical_count > 2)
        report_failed_assertion("options", __LINE__, "common_handle_option_auto");
    for (size_t i = 0; i < count; i++) {
        const implication *rule = &rules[i];
        if (rule->trigger != decoded->code || (objc && objc_leaves_out(rule)))
            continue;
        if (option_set_explicitly(marks, rule->implied))
            continue;
        apply_generated_option(options, marks, rule->implied, nullptr,
                               implied_value(rule, options, decoded->value), language_mask, kind,
                               location, handlers, true, engine);
    }
}

#define IMPLICATION_HANDLER(name, table, objc)                                               \
    bool name(option_values *options, option_values *marks, const parsed_option *decoded,    \
              uint32_t language_mask, int kind, location_t location,                         \
              const option_handler_set *handlers, diagnostic_engine *engine)                 \
    {                                                                                        \
        apply_implications(table, sizeof table / sizeof table[0], objc, options, marks,      \
                           decoded, language_mask, kind, location, handlers, engine);        \
        return true;                                                                         \
    }

#define NO_IMPLICATIONS(name)                                                                \
    bool name(option_values *, option_values *, const parsed_option *, uint32_t, int,        \
              location_t, const option_handler_set *, diagnostic_engine *)                   \
    {                                                                                        \
        return true;                                                                         \
    }

IMPLICATION_HANDLER(common_handle_option_auto, common_implications, false)
NO_IMPLICATIONS(ada_handle_option_auto)
NO_IMPLICATIONS(adascil_handle_option_auto)
NO_IMPLICATIONS(adawhy_handle_option_auto)
NO_IMPLICATIONS(brig_handle_option_auto)
IMPLICATION_HANDLER(c_handle_option_auto, c_implications, false)
IMPLICATION_HANDLER(cxx_handle_option_auto, cxx_implications, false)
IMPLICATION_HANDLER(d_handle_option_auto, d_implications, false)
IMPLICATION_HANDLER(fortran_handle_option_auto, fortran_implications, false)
IMPLICATION_HANDLER(lto_handle_option_auto, lto_implications, false)
NO_IMPLICATIONS(ltopeek_handle_option_auto)
IMPLICATION_HANDLER(objc_handle_option_auto, c_implications, true)
IMPLICATION_HANDLER(objcxx_handle_option_auto, cxx_implications, true)

#undef IMPLICATION_HANDLER
#undef NO_IMPLICATIONS

}  // namespace orv
