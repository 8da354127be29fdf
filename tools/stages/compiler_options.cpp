#include "compiler_options.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "options/common_handler.h"
#include "options/copy_options.h"
#include "options/implied.h"
#include "options/option_apply.h"
#include "options/option_decode.h"
#include "pxp/cpp_settings.h"

namespace orv::stage {
namespace {

using auto_handler = bool (*)(option_values *, option_values *, const parsed_option *, uint32_t,
                              int, location_t, const option_handler_set *, diagnostic_engine *);

struct compiler_language {
    const char *name;
    uint32_t language_bit;  // bit of language_name_list
    auto_handler implications;
    int default_language;  // -1: not read through the preprocessor
};

const compiler_language compiler_languages[] = {
    {"ckern", 1u << 4, c_handle_option_auto, CPP_LANG_GNUC17},
    {"ckernplus", 1u << 5, cxx_handle_option_auto, CPP_LANG_GNUCXX14},
    {"ckernobj", 1u << 10, objc_handle_option_auto, CPP_LANG_GNUC17},
    {"ckernobjplus", 1u << 11, objcxx_handle_option_auto, CPP_LANG_GNUCXX14},
    {"fkern", 1u << 7, fortran_handle_option_auto, -1},
    {"zada1", 1u << 0, ada_handle_option_auto, -1},
    {"ltokern", 1u << 8, lto_handle_option_auto, -1},
};

// Any other name counts as the C++ compiler.
const compiler_language &language_of(const std::string &name)
{
    for (const compiler_language &language : compiler_languages)
        if (name == language.name)
            return language;
    return compiler_languages[1];
}

struct std_language {
    const char *option;  // the canonical spelling
    int c_code;
};

const std_language std_languages[] = {
    {"-std=c90", CPP_LANG_STDC89},       {"-std=iso9899:199409", CPP_LANG_STDC94},
    {"-std=c99", CPP_LANG_STDC99},       {"-std=c11", CPP_LANG_STDC11},
    {"-std=c17", CPP_LANG_STDC17},       {"-std=c2x", CPP_LANG_STDC2X},
    {"-std=quv90", CPP_LANG_GNUC89},     {"-std=quv99", CPP_LANG_GNUC99},
    {"-std=quv11", CPP_LANG_GNUC11},     {"-std=quv17", CPP_LANG_GNUC17},
    {"-std=quv2x", CPP_LANG_GNUC2X},     {"-std=c++98", CPP_LANG_CXX98},
    {"-std=c++11", CPP_LANG_CXX11},      {"-std=c++14", CPP_LANG_CXX14},
    {"-std=c++17", CPP_LANG_CXX17},      {"-std=c++2a", CPP_LANG_CXX2A},
    {"-std=quv++98", CPP_LANG_GNUCXX98}, {"-std=quv++11", CPP_LANG_GNUCXX11},
    {"-std=quv++14", CPP_LANG_GNUCXX14}, {"-std=quv++17", CPP_LANG_GNUCXX17},
    {"-std=quv++2a", CPP_LANG_GNUCXX2A},
};

// One decoding of a compiler's command line: the handler set, and what the
// handler below fills. The set comes first, so that the handler finds its
// decoding from the set that the option machinery hands it.
struct option_decoding {
    option_handler_set handlers;
    compile_request *request;
    cpp_settings *settings;  // may be null
    const compiler_language *language;
};

option_decoding &decoding_of(const option_handler_set *handlers)
{
    static_assert(offsetof(option_decoding, handlers) == 0);
    return *reinterpret_cast<option_decoding *>(const_cast<option_handler_set *>(handlers));
}

// The language bits of C and Objective-C, and of C++ and Objective-C++.
constexpr uint32_t kCLanguages = (1u << 4) | (1u << 10);
constexpr uint32_t kCxxLanguages = (1u << 5) | (1u << 11);

// The C++ compilers (ckernplus, ckernobjplus).
bool cxx_compiler(const compiler_language &language)
{
    return (language.language_bit & kCxxLanguages) != 0;
}

void note_macro(compile_request &request, macro_request_kind kind, const char *text)
{
    if (kind == MACRO_ASSERT && text[0] == '-')
        request.macros.push_back({MACRO_UNASSERT, text + 1});
    else
        request.macros.push_back({kind, text});
}

// The languages of the classes CLASSES, joined by '/': "C/ObjC".
std::string language_names(uint32_t classes)
{
    std::string names;
    for (int i = 0; language_name_list[i] != nullptr; i++)
        if (classes & (1u << i))
            names += (names.empty() ? "" : "/") + std::string(language_name_list[i]);
    return names;
}

// The warning for an option meant for the languages of OPTION_CLASSES, or
// for the driver alone when it names none.
void warn_option_of_other_language(const parsed_option *decoded, uint32_t option_classes,
                                   uint32_t language_mask)
{
    std::string valid = language_names(option_classes);
    warning_at(UNKNOWN_LOCATION, 0, "command-line option %qs is valid for %s but not for %s",
               decoded->original_text, valid.empty() ? "the driver" : valid.c_str(),
               language_names(language_mask & OPTCLASS_LANGUAGES).c_str());
}

// An option of another language is ignored, with a warning.
void warn_wrong_language(const parsed_option *decoded, uint32_t language_mask,
                         const option_handler_set *)
{
    warn_option_of_other_language(decoded, option_table[decoded->code].class_flags, language_mask);
}

// What the compiler proper does with the options of its language and the
// common ones, after their values are stored: it passes the preprocessor's
// warnings on to the reader's settings, gathers the requests of the
// compilation, then applies the options each one implies in its language.
bool compiler_handle_option(option_values *options, option_values *marks,
                            const parsed_option *decoded, uint32_t language_mask, int kind,
                            location_t location, const option_handler_set *handlers,
                            diagnostic_engine *engine, void (*)())
{
    option_decoding &decoding = decoding_of(handlers);
    compile_request &request = *decoding.request;
    const compiler_language &language = *decoding.language;
    const char *argument = decoded->argument;
    if (decoding.settings != nullptr)
        copy_options_to_preprocessor(options, decoded->code, decoding.settings);
    switch (decoded->code) {
    case OPT_o:
        request.output = argument;
        break;
    case OPT_E:
        request.preprocess_only = true;
        break;
    case OPT_version:
        request.print_version = true;
        break;
    case OPT_fsyntax_only:
        request.syntax_only = true;
        break;
    case OPT_fcompare_debug_second:
        request.second_compilation = true;
        break;
    case OPT_fdump_final_insns_:
        request.final_insns_dump = argument;
        break;
    case OPT__output_pch_:
        request.pch_output = argument;
        break;
    case OPT_M:
        request.deps_style = 2;
        request.deps_only = true;
        break;
    case OPT_MM:
        request.deps_style = 1;
        request.deps_only = true;
        break;
    case OPT_MD:
        request.deps_style = 2;
        request.deps_file = argument;
        break;
    case OPT_MMD:
        request.deps_style = 1;
        request.deps_file = argument;
        break;
    case OPT_MF:
        request.mf_file = argument;
        break;
    case OPT_MG:
        request.deps_missing_generated = true;
        break;
    case OPT_MP:
        request.deps_phony = true;
        break;
    case OPT_MT:
        request.deps_targets.push_back({argument, false});
        break;
    case OPT_MQ:
        request.deps_targets.push_back({argument, true});
        break;
    case OPT_D:
        note_macro(request, MACRO_DEFINE, argument);
        break;
    case OPT_U:
        note_macro(request, MACRO_UNDEFINE, argument);
        break;
    case OPT_A:
        note_macro(request, MACRO_ASSERT, argument);
        break;
    case OPT_include:
        request.includes.push_back(argument);
        break;
    case OPT_imacros:
        request.imacros.push_back(argument);
        break;
    case OPT_I:
        request.bracket_dirs.push_back(argument);
        break;
    case OPT_iquote:
        request.quote_dirs.push_back(argument);
        break;
    case OPT_isystem:
        request.system_dirs.push_back(argument);
        break;
    case OPT_idirafter:
        request.after_dirs.push_back(argument);
        break;
    case OPT_iprefix:
        request.include_prefix = argument;
        break;
    case OPT_iwithprefix:
        request.after_dirs.push_back(request.include_prefix + argument);
        break;
    case OPT_iwithprefixbefore:
        request.bracket_dirs.push_back(request.include_prefix + argument);
        break;
    case OPT_nostdinc:
        request.no_standard_includes = true;
        break;
    case OPT_d:
        for (const char *letter = argument; *letter != '\0'; letter++) {
            if (*letter == 'M')
                request.dump_macros = true;
            else if (std::strchr("DNIU", *letter) != nullptr &&
                     request.dump_letters.find(*letter) == std::string::npos)
                request.dump_letters += *letter;
        }
        break;
    case OPT_fmax_include_depth_:
        // Each level of nesting keeps a file and its line maps, so the depth
        // a run may ask for is bounded like any ranged option.
        if (decoded->value > int64_t(CPP_INCLUDE_DEPTH_CAP))
            error_at(location, "argument to %qs is not between %d and %d",
                     "-fmax-include-depth=", 0, int(CPP_INCLUDE_DEPTH_CAP));
        break;
    case OPT_lang_asm:
        request.language = CPP_LANG_ASM;
        break;
    case OPT_ffreestanding:
        request.hosted = decoded->value == 0;
        break;
    case OPT_fsigned_char:
        request.unsigned_char = decoded->value == 0;
        break;
    case OPT_funsigned_char:
        request.unsigned_char = decoded->value != 0;
        break;
    case OPT_fhosted:
        request.hosted = decoded->value != 0;
        break;
    case OPT_fmacro_prefix_map_:
    case OPT_ffile_prefix_map_:
        request.macro_prefix_maps.push_back(argument);
        break;
    case OPT_ansi:
        request.language = cxx_compiler(language) ? CPP_LANG_CXX98 : CPP_LANG_STDC89;
        break;
    default:
        // The standards of C and of C++ are options of both; a compiler
        // follows only those of its own language.
        for (const std_language &entry : std_languages) {
            if (std::strcmp(option_text(&option_table[decoded->code]), entry.option) != 0)
                continue;
            bool cxx_standard = language_feature_table[entry.c_code][1] != 0;
            if (cxx_standard == cxx_compiler(language))
                request.language = entry.c_code;
            else
                warn_option_of_other_language(decoded, cxx_standard ? kCxxLanguages : kCLanguages,
                                              language_mask);
        }
        break;
    }
    return language.implications(options, marks, decoded, language_mask, kind, location, handlers,
                                 engine);
}

// An unknown option is an error, but for a "-Wno-" option: the driver passes
// those on so that a build flag meant for another version of the compiler
// does not break the build, and the compiler accepts them silently.
bool report_unknown_option(const parsed_option *decoded, const option_handler_set *)
{
    return std::strncmp(decoded->argument, "-Wno-", 5) != 0;
}

}  // namespace

int compiler_option_enabled(int option, unsigned, void *option_state)
{
    return option_integer_value(static_cast<const option_values *>(option_state),
                                uint32_t(option)) != 0;
}

uint32_t compiler_language_mask(const std::string &name)
{
    return language_of(name).language_bit | OPTCLASS_COMMON | OPTCLASS_TARGET;
}

bool compiler_reads_c_family(const std::string &name)
{
    return language_of(name).default_language >= 0;
}

int compiler_default_language(const std::string &name)
{
    return language_of(name).default_language;
}

bool decode_compiler_options(const std::string &name, const std::vector<std::string> &args,
                             decoded_command_line &command_line, compile_request &request,
                             cpp_settings *settings)
{
    const compiler_language &language = language_of(name);
    uint32_t mask = compiler_language_mask(name);
    option_decoding decoding = {
        {report_unknown_option,
         warn_wrong_language,
         nullptr,
         2,
         {{common_handle_option, OPTCLASS_COMMON},
          {compiler_handle_option, language.language_bit | OPTCLASS_COMMON}}},
        &request,
        settings,
        &language};

    command_line.texts.push_back(name);
    command_line.texts.insert(command_line.texts.end(), args.begin(), args.end());
    for (std::string &text : command_line.texts)
        command_line.argv.push_back(text.data());
    command_line.argv.push_back(nullptr);
    int argc = int(command_line.texts.size());
    uint32_t count = 0;
    decode_argument_vector(argc, command_line.argv.data(), mask, &command_line.decoded, &count);
    const parsed_option *decoded = command_line.decoded;
    int errors_before = global_diagnostic_engine->counts[kind_error];
    // The optimisation level's defaults first, so that the options given
    // explicitly override them.
    apply_optimization_level_defaults(&active_option_values, &explicit_option_marks, decoded, count,
                                      UNKNOWN_LOCATION, mask, &decoding.handlers,
                                      global_diagnostic_engine);
    for (uint32_t i = 1; i < count; i++) {
        if (decoded[i].code == OPTION_INPUT_FILE) {
            request.inputs.push_back(decoded[i].argument);
            continue;
        }
        read_cmdline_option(&active_option_values, &explicit_option_marks, &decoded[i],
                            UNKNOWN_LOCATION, mask, &decoding.handlers, global_diagnostic_engine);
    }
    if (request.inputs.empty())
        request.inputs.push_back("-");
    return global_diagnostic_engine->counts[kind_error] == errors_before;
}

}  // namespace orv::stage
