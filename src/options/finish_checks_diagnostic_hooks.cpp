// The diagnostic engine's option hooks: the option's name as printed after a
// message, and the address of its documentation.
#include <cstring>

#include "options/finish_checks_helpers.h"
#include "support/strbuild.h"
#include "support/xalloc.h"

namespace orv {

// join_strings appends the chosen page, "#index" and the option's text to this root to form the
// documentation address.
const char option_documentation_root[] = "https://orv.example.org/onlinedocs/";

// Language bits of the class flags (the order of language_name_list).
constexpr uint32_t LANGUAGE_BIT_C = 1u << 4;
constexpr uint32_t LANGUAGE_BIT_CXX = 1u << 5;
// The Fortran bit is checked together with the C and C++ bits. An option whose flags name Fortran
// but neither C nor C++ gets the Fortran error page.
constexpr uint32_t LANGUAGE_BIT_FORTRAN = 1u << 7;

char *diagnostic_option_text(diagnostic_engine *engine, int option_index, int original_kind,
                             int kind)
{
    // A pedwarn counts as a warning too. The original kind is what shows whether a message now of
    // kind error began as a warning.
    bool was_warning = original_kind == kind_warning || original_kind == kind_pedwarn;
    if (option_index != 0) {
        const char *text = option_text(&option_table[option_index]);
        // text + 2 skips the option text's first two characters, so a text like -Wunused becomes
        // -Werror=unused.
        if (was_warning && kind == kind_error)
            return join_strings("-Werror=", text + 2, nullptr);
        return strdup_or_exit(text);
    }
    // With no option to name, only the blanket "-Werror" is given, and only when warnings are
    // being promoted.
    if ((was_warning || kind == kind_warning) && engine->warnings_are_errors)
        return strdup_or_exit("-Werror");
    return nullptr;
}

char *option_documentation_url(diagnostic_engine *, int option_index)
{
    if (option_index == 0)
        return nullptr;
    const option_descriptor *row = &option_table[option_index];
    const char *page;
    // The analyzer test comes first, so an analyzer option goes to the analyzer page whatever its
    // language bits.
    if (std::strstr(option_text(row), "analyzer-") != nullptr)
        page = "orv/Static-Analyzer-Options.html";
    else if ((row->class_flags & LANGUAGE_BIT_FORTRAN) &&
             !(row->class_flags & (LANGUAGE_BIT_C | LANGUAGE_BIT_CXX)))
        page = "fortrox/Error-and-Warning-Options.html";
    else
        page = "orv/Warning-Options.html";
    return join_strings(option_documentation_root, page, "#index", option_text(row), nullptr);
}

}  // namespace orv
