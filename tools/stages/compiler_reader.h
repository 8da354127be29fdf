// The stand-in compiler as a client of the preprocessor library: it makes a
// reader in the language of its name and options, gives it the include
// chains, hooks its diagnostics to the collection's diagnostic engine (real
// locations, carets, include chains, JSON, -Werror, -fmax-errors) and reads
// an input through it, gathering the preprocessed text and the dependency
// rule.
#pragma once

#include <cstdio>
#include <string>

#include "compiler_hooks.h"
#include "compiler_options.h"

namespace orv {
struct cpp_session;
struct linemap_table;
}  // namespace orv

namespace orv::stage {

// A reader made before the options are read, so that the preprocessor's
// warning options reach its settings as they are handled.
struct compiler_reader {
    cpp_session *reader = nullptr;
    linemap_table *line_table = nullptr;
    bool used = false;              // an input has been read: the next one gets a new reader
    std::string working_directory;  // for -fworking-directory, while it is written
    file_name_maps file_names;      // -fmacro-prefix-map=, -ffile-prefix-map=
};

// Makes the reader for the compiler named NAME; its settings seed the option
// variables of the preprocessor's warnings.
compiler_reader compiler_reader_create(const std::string &name);

// What reading one input gave.
struct preprocessed_unit {
    std::string text;  // the macro definitions (-dM), else without a text
                       // stream the input's text
    std::string rule;  // the dependency rule, when one is asked for
    std::string name;  // for preprocessed input, the source's name as its
                       // first line marker gives it
};

// Finishes the settings from REQUEST and the options, reads INPUT ("-":
// standard input), writes the preprocessed text to TEXT_OUT when given and
// fills UNIT. False when the reader reported an error; a fatal error ends
// the run.
bool compiler_reader_run(compiler_reader &state, const compile_request &request,
                         const std::string &input, std::FILE *text_out, preprocessed_unit &unit);

}  // namespace orv::stage
