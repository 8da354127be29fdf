// The finishing checks: once every option of a compilation has been read,
// finalize_option_consistency derives the settings that depend on several
// options, resolves the values left undecided and reports the combinations
// that cannot work.
#pragma once

#include "options/option_apply.h"

namespace orv {

void finalize_option_consistency(option_values *options, option_values *marks, location_t location);

}  // namespace orv
