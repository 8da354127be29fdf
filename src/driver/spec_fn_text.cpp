// Implements driver/spec_functions.h.
// The spec functions that build texts: getenv (a variable's value as one
// argument), pass-through-libs (the libraries of a link for the linker
// plug-in), replace-extension, and print-asm-header (the heading of the
// assembler's part of --target-help).
#include <cstdio>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "diagnostics/report.h"
#include "driver/env_manager.h"
#include "driver/info_output.h"
#include "driver/run_state.h"
#include "driver/spec_functions.h"
#include "support/paths.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

const char *spec_fn_getenv(run_state &run, int argc, const char **argv)
{
    if (argc != 2)
        return nullptr;
    const char *name = argv[0];
    const char *suffix = argv[1];
    const char *value = env.getenv(name);
    if (value == nullptr) {
        if (run.command_line.undefined_env_allowed)
            return keep_spec_result(run, join_strings("/", name, nullptr));
        fatal_error(UNKNOWN_LOCATION, "environment variable %qs not defined", name);
    }

    // A backslash before every character keeps the value one argument,
    // whatever blanks or spec characters it holds.
    size_t value_length = std::strlen(value);
    size_t suffix_length = std::strlen(suffix);
    char *result = static_cast<char *>(malloc_or_exit(2 * value_length + suffix_length + 1));
    char *out = result;
    for (const char *p = value; *p != '\0'; p++) {
        *out++ = '\\';
        *out++ = *p;
    }
    std::memcpy(out, suffix, suffix_length + 1);
    return keep_spec_result(run, result);
}

const char *spec_fn_pass_through_libs(run_state &run, int argc, const char **argv)
{
    char *result = strdup_or_exit(" ");
    for (int i = 0; i < argc; i++) {
        const char *word = argv[i];
        size_t length = std::strlen(word);
        if (std::strncmp(word, "-l", 2) == 0) {
            const char *library = word + 2;
            if (*library == '\0') {
                if (++i == argc)
                    break;
                library = argv[i];
            }
            result = rejoin_strings(result, result, "-plugin-opt=-pass-through=-l", library, " ",
                                    nullptr);
        } else if (length >= 2 && std::strcmp(word + length - 2, ".a") == 0) {
            result =
                rejoin_strings(result, result, "-plugin-opt=-pass-through=", word, " ", nullptr);
        }
    }
    return keep_spec_result(run, result);
}

const char *spec_fn_replace_extension(run_state &run, int argc, const char **argv)
{
    if (argc != 2)
        fatal_error(UNKNOWN_LOCATION, "too few arguments to %%:replace-extension");
    const char *name = argv[0];

    // The extension is the last '.' of the last path component.
    const char *component = name;
    for (const char *p = name; *p != '\0'; p++)
        if (is_dir_separator(*p))
            component = p + 1;
    const char *dot = std::strrchr(component, '.');
    size_t kept = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    char *stem = strndup_or_exit(name, kept);
    return keep_spec_result(run, rejoin_strings(stem, stem, argv[1], nullptr));
}

const char *spec_fn_print_asm_header(run_state &run, int, const char **)
{
    notice_to_stream(stdout, "Assembler options\n=================\n\n");
    notice_to_stream(stdout, "Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
    flush_standard_output(&run);
    return nullptr;
}

}  // namespace orv
