// The warning options that the preprocessor reads from its own settings:
// copying their values between an options record and a reader's
// cpp_settings. A compiler seeds the option variables from a new reader's
// settings once, then passes each option it handles on to the reader.
#pragma once

#include <cstdint>

#include "options/option_table.h"
#include "pxp/cpp_settings.h"

namespace orv {

// When CODE is one of the preprocessor's warning options, its variable in
// OPTIONS is copied into the matching field of SETTINGS; other codes change
// nothing.
void copy_options_to_preprocessor(const option_values *options, uint32_t code,
                                  cpp_settings *settings);

// Copies every one of those settings back into the variables of OPTIONS.
void copy_options_from_preprocessor(option_values *options, const cpp_settings *settings);

}  // namespace orv
