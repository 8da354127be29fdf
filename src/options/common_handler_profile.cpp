// The optimisations that profile feedback ("-fprofile-use", "-fauto-profile")
// turns on unless they were set explicitly.
#include "options/common_handler.h"
#include "options/implied.h"

namespace orv {

// Pushes the profile-feedback VALUE into a fixed set of optimisation options, passing MARKS with
// each call so that explicit settings can be told apart. The first, loop and distribution groups
// are switched on or off together by VALUE. The cloning and bit-propagation options are only ever
// turned on. The vectoriser cost model is set to 2 whatever VALUE is.
void apply_profile_feedback_defaults(option_values *options, const option_values *marks,
                                     int64_t value)
{
    static const uint32_t first[] = {
        OPT_fbranch_probabilities, OPT_fprofile_values, OPT_funroll_loops,
        OPT_fpeel_loops,           OPT_ftracer,         OPT_fvpt,
        OPT_finline_functions,     OPT_fipa_cp,
    };
    static const uint32_t loops[] = {
        OPT_fpredictive_commoning,      OPT_fsplit_loops,         OPT_funswitch_loops,
        OPT_fgcse_after_reload,         OPT_ftree_loop_vectorize, OPT_ftree_slp_vectorize,
        OPT_fversion_loops_for_strides,
    };
    static const uint32_t distribution[] = {
        OPT_ftree_loop_distribute_patterns,
        OPT_floop_interchange,
        OPT_floop_unroll_and_jam,
        OPT_ftree_loop_distribution,
    };
    for (uint32_t code : first)
        set_option_unless_explicit(options, marks, code, value);
    // With VALUE 0 these two are left untouched rather than cleared.
    if (value != 0) {
        set_option_unless_explicit(options, marks, OPT_fipa_cp_clone, 1);
        set_option_unless_explicit(options, marks, OPT_fipa_bit_cp, 1);
    }
    for (uint32_t code : loops)
        set_option_unless_explicit(options, marks, code, value);
    // 2: the dynamic cost model.
    set_option_unless_explicit(options, marks, OPT_fvect_cost_model_, 2);
    for (uint32_t code : distribution)
        set_option_unless_explicit(options, marks, code, value);
}

}  // namespace orv
