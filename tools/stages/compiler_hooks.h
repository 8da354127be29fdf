// The compiler's answers to the questions the reader asks its client:
// "__has_attribute" and "__has_cpp_attribute" (the standard attributes of
// the language in force), "__has_builtin" (no built-in function is known to
// a compiler that translates nothing), the time of the date macros from
// SOURCE_DATE_EPOCH, and the file names of "__FILE__" and "__BASE_FILE__"
// after -fmacro-prefix-map (and -ffile-prefix-map).
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace orv {
struct cpp_session;
}

namespace orv::stage {

// The "OLD=NEW" arguments of -fmacro-prefix-map= and -ffile-prefix-map= in
// command-line order (the last matching one applies), and the names they
// made, kept as long as the reader (a deque never moves its elements).
struct file_name_maps {
    std::vector<std::string> maps;
    std::deque<std::string> remapped;
};

// Installs the hooks on READER, which remap file names with MAPS, the
// reader's context; MAPS lives as long as the reader.
void install_compiler_hooks(cpp_session *reader, file_name_maps &maps);

}  // namespace orv::stage
