// Arbitrary text as the controlling expression of #if, for a C++ reader:
// the evaluator, the lexer under it and macro expansion may report what
// they find but must not crash, hang or leak. The first byte chooses the
// precision of the arithmetic and some settings; the rest (with its
// line ends turned into spaces, so that it stays one directive) follows
// "#define F(x) x+1\n#if ".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "locations/line_map.h"
#include "locations/rich_location.h"
#include "pxp/pxp.h"

using namespace orv;

namespace {

bool ignore(cpp_session *, int, int, annotated_location *, const char *, va_list *)
{
    return true;
}

const char prologue[] = "#define F(x) x+1\n#assert m(a)\n#if ";
const char epilogue[] = "\n1\n#else\n0\n#endif\n";

}  // namespace

// Locations are never expanded here.
location_parts orv::client_resolve_spelling_location(location_t, int)
{
    return {};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const unsigned precisions[] = {8, 16, 32, 64, 65, 100, 127, 128};
    uint8_t selector = data[0];

    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    cpp_session *reader =
        cpp_new_session(selector & 0x08 ? CPP_LANG_GNUCXX2A : CPP_LANG_GNUC17, nullptr, &table);
    cpp_session_hooks(reader)->diagnostic = ignore;
    cpp_settings &s = *cpp_session_settings(reader);
    s.precision = precisions[selector & 7];
    s.pedantic = (selector & 0x10) != 0;
    s.warn_sign_change = s.warn_undefined_in_if = (selector & 0x20) != 0;
    s.trigraphs = (selector & 0x40) != 0;
    s.unsigned_char = (selector & 0x80) != 0;
    cpp_apply_settings(reader);
    cpp_setup_charsets(reader);

    size_t length = sizeof prologue - 1 + (size - 1) + sizeof epilogue - 1;
    unsigned char *text = static_cast<unsigned char *>(malloc(length + 1));
    memcpy(text, prologue, sizeof prologue - 1);
    unsigned char *p = text + sizeof prologue - 1;
    for (size_t i = 1; i < size; i++)
        *p++ = data[i] == '\n' || data[i] == '\r' ? ' ' : data[i];
    memcpy(p, epilogue, sizeof epilogue - 1);
    text[length] = '\n';

    cpp_notify_file_change(reader, LC_ENTER, "fuzz.c", 1, 0);
    cpp_enter_text_input(reader, text, length);
    while (_cpp_lex_token(reader)->kind != TOKEN_EOF) {
    }
    cpp_free_session(reader);
    linemap_free_table(&table);
    return 0;
}
