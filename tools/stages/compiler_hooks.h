// The compiler's answers to the questions the reader asks its client:
// "__has_attribute" and "__has_cpp_attribute" (the standard attributes of
// the language in force), "__has_builtin" (no built-in function is known to
// a compiler that translates nothing), the time of the date macros from
// SOURCE_DATE_EPOCH, and the file names of "__FILE__" and "__BASE_FILE__"
// after -fmacro-prefix-map (and -ffile-prefix-map).
#pragma once

#include <string>
#include <vector>

namespace orv {
struct cpp_session;
}

namespace orv::stage {

// Installs the hooks on READER; MACRO_PREFIX_MAPS holds the "OLD=NEW"
// arguments in command-line order (the last matching one applies).
void install_compiler_hooks(cpp_session *reader, const std::vector<std::string> &macro_prefix_maps);

}  // namespace orv::stage
