// Predefined macros.

#include "pxp/pxp.h"

#include "pxp/cpp_directives.h"
#include "pxp/cpp_identifiers.h"
#include "pxp/cpp_session.h"

namespace orv {

// Returns the "NAME VALUE" text of the macro that names the language version, or null when there
// is none. In C++ mode the checks run from the newest threshold down, so the first threshold the
// language reaches wins, and anything below the C++11 threshold gets the oldest value; this relies
// on the C++ language constants being ordered.
static const char *language_version_macro(const cpp_settings &s)
{
    int language = s.language;
    if (s.cxx_mode) {
        if (language >= CPP_LANG_GNUCXX2A)
            return "__cplusplus 201709L";
        if (language >= CPP_LANG_GNUCXX17)
            return "__cplusplus 201703L";
        if (language >= CPP_LANG_GNUCXX14)
            return "__cplusplus 201402L";
        if (language >= CPP_LANG_GNUCXX11)
            return "__cplusplus 201103L";
        return "__cplusplus 199711L";
    }
    switch (language) {
    case CPP_LANG_ASM:
        return "__ASSEMBLER__ 1";
    case CPP_LANG_STDC94:
        return "__STDC_VERSION__ 199409L";
    case CPP_LANG_GNUC2X:
    case CPP_LANG_STDC2X:
        return "__STDC_VERSION__ 202000L";
    case CPP_LANG_GNUC17:
    case CPP_LANG_STDC17:
        return "__STDC_VERSION__ 201710L";
    case CPP_LANG_GNUC11:
    case CPP_LANG_STDC11:
        return "__STDC_VERSION__ 201112L";
    default:
        // Any other language gets the C99 value only when c99_mode is set; otherwise no version
        // macro is defined at all.
        return s.c99_mode ? "__STDC_VERSION__ 199901L" : nullptr;
    }
}

void define_predefined_macros(cpp_session *reader, bool hosted)
{
    const cpp_settings &s = reader->settings;
    // The built-in macros are registered first, and the text definitions follow.
    register_builtin_macros(reader);
    // __STDC__ is withheld in traditional mode, and also when stdc_zero_in_system_headers is set
    // without strict_std; strict_std brings it back even with that setting.
    if (!s.traditional && !(s.stdc_zero_in_system_headers && !s.strict_std))
        define_builtin_text(reader, "__STDC__ 1");
    if (const char *version = language_version_macro(s))
        define_builtin_text(reader, version);
    // The UTF macros need unicode_literals and are withheld only from the two C++98 languages; C
    // modes with unicode_literals get them.
    if (s.unicode_literals &&
        !(s.cxx_mode && (s.language == CPP_LANG_GNUCXX98 || s.language == CPP_LANG_CXX98))) {
        define_builtin_text(reader, "__STDC_UTF_16__ 1");
        define_builtin_text(reader, "__STDC_UTF_32__ 1");
    }
    define_builtin_text(reader, hosted ? "__STDC_HOSTED__ 1" : "__STDC_HOSTED__ 0");
    if (s.objc_mode)
        define_builtin_text(reader, "__OBJC__ 1");
}

}  // namespace orv
