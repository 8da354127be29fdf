#include "compiler_hooks.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "diagnostics/report.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"

namespace orv::stage {
namespace {

// A standard attribute: its value in each language from the first one that
// has it (the C++ standard's table of [cpp.cond]; C2X for C).
struct standard_attribute {
    const char *name;
    int first_cxx;  // language code of the first C++ standard with it, -1 none
    long cxx_value;
    long cxx2a_value;  // from C++2A on
    long c2x_value;    // in C2X, 0 when C has none
};

const standard_attribute standard_attributes[] = {
    {"carries_dependency", CPP_LANG_GNUCXX11, 200809, 200809, 0},
    {"deprecated", CPP_LANG_GNUCXX14, 201309, 201309, 201904},
    {"fallthrough", CPP_LANG_GNUCXX17, 201603, 201603, 201904},
    {"likely", CPP_LANG_GNUCXX2A, 201803, 201803, 0},
    {"maybe_unused", CPP_LANG_GNUCXX17, 201603, 201603, 201904},
    {"no_unique_address", CPP_LANG_GNUCXX2A, 201803, 201803, 0},
    {"nodiscard", CPP_LANG_GNUCXX17, 201603, 201907, 202003},
    {"noreturn", CPP_LANG_GNUCXX11, 200809, 200809, 0},
    {"unlikely", CPP_LANG_GNUCXX2A, 201803, 201803, 0},
};

// The C++ language codes in order of the standards: each "+ extensions" code
// is followed by the strict one of the same standard.
int cxx_standard_rank(int language)
{
    switch (language) {
    case CPP_LANG_GNUCXX98:
    case CPP_LANG_CXX98:
        return 0;
    case CPP_LANG_GNUCXX11:
    case CPP_LANG_CXX11:
        return 1;
    case CPP_LANG_GNUCXX14:
    case CPP_LANG_CXX14:
        return 2;
    case CPP_LANG_GNUCXX17:
    case CPP_LANG_CXX17:
        return 3;
    default:
        return 4;
    }
}

long attribute_value(const cpp_settings &settings, const char *name)
{
    for (const standard_attribute &entry : standard_attributes) {
        if (std::strcmp(entry.name, name) != 0)
            continue;
        if (!settings.cxx_mode)
            return settings.language == CPP_LANG_GNUC2X || settings.language == CPP_LANG_STDC2X
                       ? entry.c2x_value
                       : 0;
        int rank = cxx_standard_rank(settings.language);
        if (rank < cxx_standard_rank(entry.first_cxx))
            return 0;
        return rank >= cxx_standard_rank(CPP_LANG_GNUCXX2A) ? entry.cxx2a_value : entry.cxx_value;
    }
    return 0;
}

const lexed_token *next_real_token(cpp_session *reader)
{
    const lexed_token *token;
    do
        token = cpp_next_token(reader);
    while (token->kind == TOKEN_PADDING);
    return token;
}

// Reads "( NAME )" or "( SCOPE :: NAME )" after the built-in macro; the
// name, with its scope when there is one ("vendor::name"), or "" after an
// error, which has been reported.
std::string attribute_operand(cpp_session *reader, const char *macro)
{
    if (next_real_token(reader)->kind != OP_OPEN_PAREN) {
        cpp_report(reader, CPP_DL_ERROR, "missing '(' after \"%s\"", macro);
        return "";
    }
    const lexed_token *token = next_real_token(reader);
    if (token->kind != TOKEN_NAME) {
        cpp_report(reader, CPP_DL_ERROR, "macro \"%s\" requires an identifier", macro);
        return "";
    }
    std::string name = token->value.name.node->text;
    token = next_real_token(reader);
    if (token->kind == OP_SCOPE) {
        token = next_real_token(reader);
        if (token->kind != TOKEN_NAME) {
            cpp_report(reader, CPP_DL_ERROR, "attribute identifier required after scope");
            return "";
        }
        name += "::";
        name += token->value.name.node->text;
        token = next_real_token(reader);
    }
    if (token->kind != OP_CLOSE_PAREN) {
        cpp_report(reader, CPP_DL_ERROR, "missing ')' after \"%s\" operand", macro);
        return "";
    }
    return name;
}

// "__has_attribute" and "__has_cpp_attribute": the value of a standard
// attribute ("__name__" stands for "name"); 0 for any other name.
int has_attribute(cpp_session *reader)
{
    std::string name = attribute_operand(reader, "__has_attribute");
    if (name.size() > 4 && name.compare(0, 2, "__") == 0 &&
        name.compare(name.size() - 2, 2, "__") == 0)
        name = name.substr(2, name.size() - 4);
    return int(attribute_value(*cpp_session_settings(reader), name.c_str()));
}

// "__has_builtin": the compiler knows no built-in function.
int has_builtin(cpp_session *reader)
{
    attribute_operand(reader, "__has_builtin");
    return 0;
}

// The last second of the year 9999, the last a date macro can show.
constexpr long long kLastEpoch = 253402300799LL;

// The time the date macros show: SOURCE_DATE_EPOCH, a number of seconds
// since the epoch, when it is set; else -1 (the current time).
time_t source_date_epoch(cpp_session *)
{
    const char *text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr || *text == '\0')
        return time_t(-1);
    errno = 0;
    char *end = nullptr;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > kLastEpoch)
        fatal_error(UNKNOWN_LOCATION,
                    "environment variable %qs must expand to a non-negative integer less than or "
                    "equal to 253402300799",
                    "SOURCE_DATE_EPOCH");
    return time_t(value);
}

// The name with the prefix of the last matching map of the reader's
// context replaced.
const char *remap_filename(cpp_session *reader, const char *name)
{
    file_name_maps &maps = *static_cast<file_name_maps *>(cpp_session_hooks(reader)->context);
    for (auto map = maps.maps.rbegin(); map != maps.maps.rend(); ++map) {
        size_t equals = map->find('=');
        if (equals == std::string::npos || std::strncmp(name, map->c_str(), equals) != 0)
            continue;
        maps.remapped.push_back(map->substr(equals + 1) + (name + equals));
        return maps.remapped.back().c_str();
    }
    return name;
}

}  // namespace

void install_compiler_hooks(cpp_session *reader, file_name_maps &maps)
{
    cpp_client_hooks *hooks = cpp_session_hooks(reader);
    hooks->context = &maps;
    hooks->has_attribute = has_attribute;
    hooks->has_builtin = has_builtin;
    hooks->source_date_epoch = source_date_epoch;
    if (!maps.maps.empty())
        hooks->remap_filename = remap_filename;
}

}  // namespace orv::stage
