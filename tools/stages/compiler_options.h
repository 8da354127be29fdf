// The stand-in compiler's command line, decoded with the collection's option
// machinery under the class of the language its name selects, as a compiler
// proper decodes it: the option values land in the options record (so that
// -Werror, -fdiagnostics-format=, -fmax-errors= and the like configure the
// diagnostic engine through the common handler), and what the compiler does
// with its inputs is gathered in a compile_request.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pxp/cpp_settings.h"

namespace orv {
struct parsed_option;
}

namespace orv::stage {

// The command line as the option machinery decoded it: the option values
// point into its texts and its decoded options, so it lives as long as the
// run.
struct decoded_command_line {
    std::vector<std::string> texts;
    std::vector<char *> argv;
    parsed_option *decoded = nullptr;

    decoded_command_line() = default;
    decoded_command_line(const decoded_command_line &) = delete;
    decoded_command_line &operator=(const decoded_command_line &) = delete;
    ~decoded_command_line() { std::free(decoded); }
};

// Where a -D, -U, -A or -A- option goes, in command-line order.
enum macro_request_kind { MACRO_DEFINE, MACRO_UNDEFINE, MACRO_ASSERT, MACRO_UNASSERT };

struct macro_request {
    macro_request_kind kind;
    std::string text;
};

struct dependency_target {
    std::string name;
    bool quote;  // -MQ: quoted for make
};

struct compile_request {
    std::vector<std::string> inputs;
    std::string output;               // -o; empty when not given
    bool preprocess_only = false;     // -E
    bool syntax_only = false;         // -fsyntax-only
    bool print_version = false;       // -version
    bool second_compilation = false;  // -fcompare-debug-second
    std::string final_insns_dump;     // -fdump-final-insns=FILE
    std::string pch_output;           // --output-pch=FILE

    // Dependency output.
    int deps_style = 0;      // 0 none, 1 user headers (-MM, -MMD), 2 all (-M, -MD)
    bool deps_only = false;  // -M or -MM: the rule instead of the text
    std::string deps_file;   // -MD FILE or -MMD FILE
    std::string mf_file;     // -MF FILE
    std::vector<dependency_target> deps_targets;  // -MT and -MQ
    bool deps_missing_generated = false;          // -MG
    bool deps_phony = false;                      // -MP

    // Preprocessing.
    int language = -1;  // the reader's language code from -std=, -ansi or -lang-asm
    std::vector<macro_request> macros;
    std::vector<std::string> includes;  // -include
    std::vector<std::string> imacros;   // -imacros
    std::vector<std::string> quote_dirs, bracket_dirs, system_dirs, after_dirs;
    std::string include_prefix;                  // -iprefix
    bool no_standard_includes = false;           // -nostdinc
    bool dump_macros = false;                    // -dM
    std::string dump_letters;                    // the other letters of -d (D, N, I, U)
    bool hosted = true;                          // -ffreestanding and -fno-hosted clear it
    bool unsigned_char = false;                  // -funsigned-char
    std::vector<std::string> macro_prefix_maps;  // -fmacro-prefix-map=, -ffile-prefix-map=
};

// The classes a compiler proper named NAME decodes its options with: its
// language's bit, the common and the target classes.
uint32_t compiler_language_mask(const std::string &name);

// The engine's question whether the warning option OPTION is on, answered
// from the option values at OPTION_STATE.
int compiler_option_enabled(int option, unsigned lang_mask, void *option_state);

// True for the compilers of the C family, which read their inputs through
// the preprocessor.
bool compiler_reads_c_family(const std::string &name);

// The language code of the preprocessor for a compiler named NAME when no
// -std= is given.
int compiler_default_language(const std::string &name);

// Decodes ARGS into COMMAND_LINE and applies every option to the active
// option values; the preprocessor's warning options are passed on to
// SETTINGS as they are handled (SETTINGS may be null). False after an error
// in the options.
bool decode_compiler_options(const std::string &name, const std::vector<std::string> &args,
                             decoded_command_line &command_line, compile_request &request,
                             cpp_settings *settings);

}  // namespace orv::stage
