// The -E writer of the compilers proper over arbitrary input, under the
// reader's settings that the input's first bytes choose: the text written
// (line markers, -P, -dD, -dN, -dU, -dI), or the macro definitions of -dM,
// and the dependency rule of the -M family. Nothing may crash, hang or leak,
// and no internal error may be reported before a fatal one. The reader's
// diagnostics are dropped; the run goes on past a fatal error, as the
// reader must stay sound after one.
//
// Input: three bytes of settings, then command-line macros, then the file.
//  byte 0: the language (low 5 bits), -fpreprocessed (bit 5), -CC (bit 6),
//          -traditional-cpp (high bit);
//  byte 1: -C (bit 0), -P (bit 1), the -d letters D, N, U, I (bits 2-5),
//          -dM (bit 6), -M or -MM alone, without the text (high bit);
//  byte 2: the dependency rule: none, -MM, -M (low 2 bits, 3 is -M), -MG
//          (bit 2), -MP (bit 3), -finput-charset= (bits 4-6: none, UTF-8,
//          ISO-8859-1, UTF-16, UTF-32BE, EBCDIC-US, SHIFT_JIS, an unknown
//          name), -fdirectives-only (high bit);
//  then lines "-DTEXT" or "-UNAME", in their order, while the input goes on
//  with "-D" or "-U"; the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "compiler_output.h"
#include "fuzz_reader_diagnostics.h"
#include "fuzz_reader_limits.h"
#include "locations/line_map.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "temp_dir.h"

namespace {

const std::string &input_path()
{
    static const std::string path =
        orv::test::temp_dir() + "/orv-writer-fuzz-" + std::to_string(getpid()) + ".c";
    return path;
}

const char *const input_charsets[] = {nullptr,    "UTF-8",     "ISO-8859-1", "UTF-16",
                                      "UTF-32BE", "EBCDIC-US", "SHIFT_JIS",  "NO-SUCH-CHARSET"};

int add_definition(orv::cpp_session *reader, orv::ident_node *node, void *data)
{
    if (node->kind == orv::IDENT_USER_MACRO) {
        std::string &text = *static_cast<std::string *>(data);
        text += reinterpret_cast<const char *>(
            orv::macro_definition_text(reader, node, node->value.macro));
        text += "\n";
    }
    return 1;
}

struct macro_line {
    bool define;
    std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orv;
    if (size < 3)
        return 0;
    const uint8_t language = data[0], output = data[1], rule = data[2];
    std::string_view rest(reinterpret_cast<const char *>(data) + 3, size - 3);
    std::vector<macro_line> macros;
    while (rest.size() >= 2 && rest[0] == '-' && (rest[1] == 'D' || rest[1] == 'U')) {
        size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            end = rest.size();
        macros.push_back({rest[1] == 'D', std::string(rest.substr(2, end - 2))});
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    // A NUL byte ends the text of a command-line macro as it ends an argument.
    for (macro_line &macro : macros)
        macro.text = macro.text.c_str();

    std::FILE *file = std::fopen(input_path().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(rest.data(), 1, rest.size(), file);
    std::fclose(file);
    // The text goes to the null device, never to a file made in its place;
    // the writer keeps the stream to the end of the process.
    static std::FILE *sink = std::fopen("/dev/null", "r+");
    if (sink == nullptr)
        std::abort();

    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    cpp_session *reader = cpp_new_session((language & 0x1f) % CPP_LANGUAGE_COUNT, nullptr, &table);
    orv::test::fuzz_fatal_seen = false;
    cpp_session_hooks(reader)->diagnostic = orv::test::fuzz_on_reader_diagnostic;
    cpp_settings *settings = cpp_session_settings(reader);
    settings->preprocessed_input = (language & 0x20) != 0;
    settings->drop_comments_in_macros = (language & 0x40) == 0;
    settings->traditional = (language & 0x80) != 0;
    settings->drop_comments = (output & 0x01) == 0 && (language & 0x40) == 0;
    settings->deps_style = (rule & 3) == 3 ? 2 : rule & 3;
    settings->deps_missing_generated = (rule & 0x04) != 0;
    settings->deps_phony_targets = (rule & 0x08) != 0;
    settings->deps_need_output = (output & 0x80) == 0;
    if (const char *charset = input_charsets[(rule >> 4) & 7])
        settings->input_charset = charset;
    settings->directives_only = (rule & 0x80) != 0;
    fuzz_limit_reader(settings, reinterpret_cast<const uint8_t *>(rest.data()), rest.size());
    cpp_apply_settings(reader);
    cpp_setup_charsets(reader);

    const bool dump_macros = (output & 0x40) != 0;
    const bool write_text = !dump_macros && (output & 0x80) == 0;
    if (write_text) {
        std::string letters;
        for (int bit = 2; bit <= 5; bit++)
            if (output & (1 << bit))
                letters += "DNUI"[bit - 2];
        stage::output_begin(reader, sink, (output & 0x02) != 0, nullptr, letters);
    }
    fuzz_bound_includes(reader);
    const char *main_name = cpp_open_main_file(reader, input_path().c_str());
    std::string dump;
    if (main_name != nullptr) {
        if (!settings->preprocessed_input) {
            cpp_rename_file(reader, LC_RENAME, "<built-in>");
            define_predefined_macros(reader, true);
            cpp_rename_file(reader, LC_RENAME, "<command-line>");
            for (const macro_line &macro : macros) {
                if (macro.define)
                    cpp_define_macro_text(reader, macro.text.c_str());
                else
                    cpp_undefine_macro_text(reader, macro.text.c_str());
            }
            cpp_rename_file(reader, LC_RENAME, main_name);
        }
        if (write_text) {
            stage::output_scan(reader);
        } else if (settings->traditional) {
            while (trad_read_logical_line(reader)) {
            }
        } else {
            while (cpp_next_token(reader)->kind != TOKEN_EOF) {
            }
        }
        if (dump_macros)
            cpp_for_each_identifier(reader, add_definition, &dump);
    }
    std::FILE *rule_stream = settings->deps_style != 0 ? sink : nullptr;
    cpp_finish_session(reader, rule_stream);
    std::fwrite(dump.data(), 1, dump.size(), sink);
    cpp_free_session(reader);
    std::remove(input_path().c_str());
    linemap_free_table(&table);
    return 0;
}
