// Whether the options amount to "-ffast-math".
#include "options/finish_checks_helpers.h"
#include "options/implied.h"

namespace orv {

bool fast_math_saved_options_active(const option_values *saved)
{
    // A saved record counts as fast only when all five settings hold: no trapping math, no signed
    // zeros, no errno, and unsafe and finite-only math both on.
    return option_integer_value(saved, OPT_ftrapping_math) == 0 &&
           option_integer_value(saved, OPT_funsafe_math_optimizations) != 0 &&
           option_integer_value(saved, OPT_ffinite_math_only) != 0 &&
           option_integer_value(saved, OPT_fsigned_zeros) == 0 &&
           option_integer_value(saved, OPT_fmath_errno) == 0;
}

// Adds the excess-precision test, which a saved record is not checked for.
bool fast_math_options_active(const option_values *options)
{
    // Excess precision 1 is "fast".
    return fast_math_saved_options_active(options) &&
           option_integer_value(options, OPT_fexcess_precision_) == 1;
}

}  // namespace orv
