// The options that the installation's configuration adds by default (the
// option default specs), as switch texts, for a caller outside the driver's
// own run.
#pragma once

namespace orv {

// Called once per switch with its text (without the leading '-') and the
// caller's DATA.
using configure_option_callback = void (*)(const char *switch_text, void *data);

// In a run state of its own, sets up the driver's main obstack and the
// option obstack, applies the 9 option default specs as if the command line
// were empty, calls CALLBACK for every switch they produced, in table order,
// and releases both obstacks and that switch table again. The texts handed to
// CALLBACK do not outlive the call, nor do the option values that the
// default options set (-march=, -mtune=); nothing may use either obstack
// afterwards until it is set up again.
void driver_get_configure_time_options(configure_option_callback callback, void *data);

}  // namespace orv
