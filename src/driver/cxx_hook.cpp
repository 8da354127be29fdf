// The C++ hook's rewriting of the decoded command line: one scan decides
// what each option is and which libraries the link needs, then a new array
// is written with the wrapped inputs and the libraries in their place.
#include "driver/cxx_hook.h"

#include <cstdlib>
#include <cstring>

#include "options/option_codes.h"
#include "options/option_table.h"
#include "support/xalloc.h"

namespace orv {

// What the scan learnt about one decoded option.
enum : unsigned char {
    CXX_WRAP_LANGUAGE = 0x2,  // an input to wrap in -x LANGUAGE ... -x none
    CXX_MATH_LIBRARY = 0x4,   // -lm
    CXX_TIME_LIBRARY = 0x8,   // -l with the empty name (the time library here)
    CXX_C_LIBRARY = 0x10,     // -lc
    CXX_DROP = 0x20,          // not copied at all
};

// Whether NAME (LENGTH bytes) ends in SUFFIX and is longer than it.
static bool has_proper_suffix(const char *name, size_t length, const char *suffix)
{
    size_t suffix_length = std::strlen(suffix);
    return length > suffix_length && std::strcmp(name + length - suffix_length, suffix) == 0;
}

// Whether an input of this name may be a header only, which links nothing.
static bool looks_like_header(const char *name, size_t length)
{
    static const char *const header_suffixes[] = {".H",   ".h",   ".hpp", ".hp", ".hxx",
                                                  ".h++", ".HPP", ".tcc", ".hh"};
    for (const char *suffix : header_suffixes)
        if (has_proper_suffix(name, length, suffix))
            return true;
    return false;
}

// Whether -x LANGUAGE names C++ source, which needs the C++ library.
static bool is_cxx_language(const char *language)
{
    static const char *const cxx_languages[] = {"c++", "c++-cpp-output", "objective-c++",
                                                "objective-c++-cpp-output"};
    for (const char *name : cxx_languages)
        if (std::strcmp(language, name) == 0)
            return true;
    return false;
}

// The language that a wrapped input with this last character is compiled as.
static const char *wrapped_language(char last)
{
    switch (last) {
    case 'c':
        return "c++";
    case 'i':
        return "c++-cpp-output";
    default:
        return "c++-header";
    }
}

// What the scan of the command line found.
struct cxx_scan {
    // -1: link no C++ library; 0: only if needed; 1: needed; 2: needed and
    // to be linked statically.
    int library = 0;
    int need_math = 1;
    bool static_link = false;
    uint32_t wrapped_count = 0;  // options added around wrapped inputs
};

// Scans the COUNT options for what decides the C++ library, marking in
// FLAGS the options to move, wrap or drop.
static cxx_scan scan_cxx_options(const parsed_option *options, uint32_t count, unsigned char *flags)
{
    cxx_scan scan;
    bool language_seen = false;
    for (uint32_t i = 1; i < count; i++) {
        const parsed_option &option = options[i];
        if (option.errors & OPTERR_MISSING_ARGUMENT)
            continue;
        const char *argument = option.argument;
        switch (option.code) {
        case OPT_nostdlib:
        case OPT_nodefaultlibs:
        case OPT_r:
        case OPT_c:
        case OPT_S:
        case OPT_E:
        case OPT_M:
        case OPT_MM:
        case OPT_fsyntax_only:
            // Nothing is linked, so nothing is added.
            scan.library = -1;
            break;
        case OPT_l:
            if (std::strcmp(argument, "m") == 0) {
                flags[i] |= CXX_MATH_LIBRARY;
                scan.need_math = 0;
            } else if (argument[0] == '\0') {
                flags[i] |= CXX_TIME_LIBRARY;
            } else if (std::strcmp(argument, "c") == 0) {
                flags[i] |= CXX_C_LIBRARY;
            } else if (scan.library == 0) {
                scan.library = 1;
            }
            break;
        case OPT_x:
            if (scan.library == 0 && is_cxx_language(argument))
                scan.library = 1;
            language_seen = true;
            break;
        case OPT_Xlinker:
        case OPT_Wl_:
            // The linker arguments may be object files.
            if (scan.library == 0)
                scan.library = 1;
            break;
        case OPT_static:
            scan.static_link = true;
            break;
        case OPT_static_libvelstd:
            flags[i] |= CXX_DROP;
            if (scan.library >= 0)
                scan.library = 2;
            break;
        case OPTION_INPUT_FILE: {
            size_t length = std::strlen(argument);
            if (length < 2)
                break;
            // The input right after an -x keeps the language given there.
            if (language_seen) {
                language_seen = false;
                break;
            }
            char last = argument[length - 1];
            if (length > 2 && (last == 'c' || last == 'i' || last == 'h') &&
                argument[length - 2] == '.') {
                flags[i] |= CXX_WRAP_LANGUAGE;
                scan.wrapped_count += 2;
            }
            if (scan.library == 0 && !looks_like_header(argument, length))
                scan.library = 1;
            break;
        }
        default:
            break;
        }
    }
    return scan;
}

// Appends at RESULT[*N] the C++ library options for LIBRARY (1 or 2, as the
// scan says) and STATIC_LINK; returns the number of them that count as
// inputs.
static int append_cxx_libraries(parsed_option *result, uint32_t *n, int library, bool static_link)
{
    int added = 0;
    if (library == 2 && !static_link) {
        generate_option(OPT_Wl_, "-Bstatic", 1, OPTCLASS_DRIVER, &result[(*n)++]);
        generate_option(OPT_l, "velstd", 1, OPTCLASS_DRIVER, &result[(*n)++]);
        // The static C++ library has the same name on this platform.
        generate_option(OPT_l, "velstd", 1, OPTCLASS_DRIVER, &result[(*n)++]);
        generate_option(OPT_Wl_, "-Bdynamic", 1, OPTCLASS_DRIVER, &result[(*n)++]);
        // The two linker options become inputs too: without them counted,
        // a run with nothing else to link would link an empty program.
        added += 4;
    } else {
        generate_option(OPT_l, "velstd", 1, OPTCLASS_DRIVER, &result[(*n)++]);
        added++;
        if (static_link) {
            generate_option(OPT_l, "velstd", 1, OPTCLASS_DRIVER, &result[(*n)++]);
            added++;
        }
    }
    return added;
}

void lang_specific_driver(parsed_option **decoded, uint32_t *count, int *library_inputs_added)
{
    parsed_option *options = *decoded;
    uint32_t option_count = *count;

    int added = *library_inputs_added;
    unsigned char *flags = static_cast<unsigned char *>(calloc_or_exit(option_count, 1));
    cxx_scan scan = scan_cxx_options(options, option_count, flags);

    uint32_t capacity = option_count + scan.wrapped_count + static_cast<uint32_t>(scan.need_math) +
                        (scan.library > 0 ? 4 : 0) + 1;
    parsed_option *result =
        static_cast<parsed_option *>(malloc_or_exit(capacity * sizeof(parsed_option)));
    uint32_t n = 0;
    result[n++] = options[0];

    const parsed_option *math_option = nullptr;
    const parsed_option *time_option = nullptr;
    const parsed_option *c_option = nullptr;
    for (uint32_t i = 1; i < option_count; i++) {
        if (scan.library > 0) {
            // The C++ library itself needs these, so they go behind it.
            if ((flags[i] & CXX_MATH_LIBRARY) && math_option == nullptr) {
                math_option = &options[i];
                continue;
            }
            if ((flags[i] & CXX_TIME_LIBRARY) && time_option == nullptr) {
                time_option = &options[i];
                continue;
            }
            if ((flags[i] & CXX_C_LIBRARY) && c_option == nullptr) {
                c_option = &options[i];
                continue;
            }
        }
        if (flags[i] & CXX_DROP)
            continue;
        if (flags[i] & CXX_WRAP_LANGUAGE) {
            const char *name = options[i].argument;
            generate_option(OPT_x, wrapped_language(name[std::strlen(name) - 1]), 1,
                            OPTCLASS_DRIVER, &result[n++]);
            result[n++] = options[i];
            generate_option(OPT_x, "none", 1, OPTCLASS_DRIVER, &result[n++]);
            continue;
        }
        result[n++] = options[i];
    }

    if (scan.library > 0)
        added += append_cxx_libraries(result, &n, scan.library, scan.static_link);
    if (math_option != nullptr) {
        result[n++] = *math_option;
    } else if (scan.library > 0 && scan.need_math == 1) {
        generate_option(OPT_l, "m", 1, OPTCLASS_DRIVER, &result[n++]);
        added++;
    }
    if (time_option != nullptr)
        result[n++] = *time_option;
    if (c_option != nullptr)
        result[n++] = *c_option;

    free(flags);
    free(options);
    *decoded = result;
    *count = n;
    *library_inputs_added = added;
}

int language_pre_link_hook(void)
{
    return 0;
}

}  // namespace orv
