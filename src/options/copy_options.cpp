/*
 * Maps each preprocessor warning option to a field of cpp_settings by byte offset and storage
 * width, so one table drives copying in both directions. copy_options_to_preprocessor scans the
 * table for the given code and writes the option's integer value into that field, converted to the
 * field's width. copy_options_from_preprocessor reads every field back, widened to int64_t, and
 * sets the matching option. Only codes listed in the table are ever touched.
 */
#include "options/copy_options.h"

#include <cstddef>

#include "options/implied.h"

namespace orv {

namespace {

// How a setting is stored in cpp_settings.
enum setting_width : uint8_t {
    SETTING_BYTE,         // uint8_t, the value truncated
    SETTING_BOOL,         // bool, value != 0
    SETTING_SIGNED_BYTE,  // int8_t (-1 follows -pedantic)
    SETTING_INT,          // int
};

// One table row holds the option code, the byte offset of its field inside cpp_settings, and how
// that field is stored.
struct preprocessor_warning {
    uint32_t code;
    size_t offset;
    setting_width width;
};

// Each code appears once here, so a lookup by code writes at most one field.
const preprocessor_warning preprocessor_warnings[] = {
    {OPT_Wbuiltin_macro_redefined, offsetof(cpp_settings, warn_builtin_redefined), SETTING_BYTE},
    {OPT_Wcplusplus_compat, offsetof(cpp_settings, warn_named_operators), SETTING_BYTE},
    {OPT_Wcplusplus11_compat, offsetof(cpp_settings, warn_cxx11), SETTING_BOOL},
    {OPT_Wc11_c2x_compat, offsetof(cpp_settings, warn_c11_c2x), SETTING_SIGNED_BYTE},
    {OPT_Wc90_c99_compat, offsetof(cpp_settings, warn_c90_c99), SETTING_SIGNED_BYTE},
    {OPT_Wcomment, offsetof(cpp_settings, warn_comment_nesting), SETTING_BYTE},
    {OPT_Wdate_time, offsetof(cpp_settings, warn_date_time), SETTING_BYTE},
    {OPT_Wdeprecated, offsetof(cpp_settings, warn_deprecated), SETTING_BYTE},
    {OPT_Wendif_labels, offsetof(cpp_settings, warn_endif_labels), SETTING_BYTE},
    {OPT_Wexpansion_to_defined, offsetof(cpp_settings, warn_defined_in_expansion), SETTING_BYTE},
    {OPT_Winvalid_pch, offsetof(cpp_settings, warn_invalid_pch), SETTING_BOOL},
    {OPT_Wliteral_suffix, offsetof(cpp_settings, warn_literal_suffix), SETTING_BYTE},
    {OPT_Wlong_long, offsetof(cpp_settings, warn_long_long), SETTING_BYTE},
    {OPT_Wmissing_include_dirs, offsetof(cpp_settings, warn_missing_dirs), SETTING_BYTE},
    {OPT_Wmultichar, offsetof(cpp_settings, warn_multichar), SETTING_BYTE},
    {OPT_Wnormalized_, offsetof(cpp_settings, normalize_level), SETTING_INT},
    {OPT_Wpedantic, offsetof(cpp_settings, pedantic), SETTING_BYTE},
    {OPT_Wtraditional, offsetof(cpp_settings, warn_traditional), SETTING_BYTE},
    {OPT_Wtrigraphs, offsetof(cpp_settings, warn_trigraphs), SETTING_BYTE},
    {OPT_Wundef, offsetof(cpp_settings, warn_undefined_in_if), SETTING_BYTE},
    {OPT_Wvariadic_macros, offsetof(cpp_settings, warn_variadic), SETTING_BYTE},
};

// Writes through a pointer formed from the settings base plus the row's offset, narrowed to the
// row's width. A byte keeps only the low 8 bits, so a value of 256 stores 0, while the bool width
// stores true for any nonzero value.
void store_setting(cpp_settings *settings, const preprocessor_warning &entry, int64_t value)
{
    char *field = reinterpret_cast<char *>(settings) + entry.offset;
    switch (entry.width) {
    case SETTING_BYTE:
        *reinterpret_cast<uint8_t *>(field) = static_cast<uint8_t>(value);
        break;
    case SETTING_BOOL:
        *reinterpret_cast<bool *>(field) = value != 0;
        break;
    case SETTING_SIGNED_BYTE:
        *reinterpret_cast<int8_t *>(field) = static_cast<int8_t>(value);
        break;
    case SETTING_INT:
        *reinterpret_cast<int *>(field) = static_cast<int>(value);
        break;
    }
}

// Reads the field the same way. The signed byte is sign-extended, so a stored -1 comes back as -1,
// not 255. The final return of 0 is reached only when the width holds none of the four
// enumerators.
int64_t load_setting(const cpp_settings *settings, const preprocessor_warning &entry)
{
    const char *field = reinterpret_cast<const char *>(settings) + entry.offset;
    switch (entry.width) {
    case SETTING_BYTE:
        return *reinterpret_cast<const uint8_t *>(field);
    case SETTING_BOOL:
        return *reinterpret_cast<const bool *>(field);
    case SETTING_SIGNED_BYTE:
        return *reinterpret_cast<const int8_t *>(field);
    case SETTING_INT:
        return *reinterpret_cast<const int *>(field);
    }
    return 0;
}

}  // namespace

// The option's value is fetched only when a row matches, so a code outside the table costs one
// scan and no write.
void copy_options_to_preprocessor(const option_values *options, uint32_t code,
                                  cpp_settings *settings)
{
    for (const preprocessor_warning &entry : preprocessor_warnings)
        if (entry.code == code)
            store_setting(settings, entry, option_integer_value(options, code));
}

// Every row is copied back, including fields the caller never set, so all 21 option variables take
// the reader's current settings.
void copy_options_from_preprocessor(option_values *options, const cpp_settings *settings)
{
    for (const preprocessor_warning &entry : preprocessor_warnings)
        set_option_value(options, entry.code, load_setting(settings, entry));
}

}  // namespace orv
