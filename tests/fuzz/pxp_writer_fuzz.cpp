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
//  then command-line lines, while the input goes on with one of their
//  beginnings, and the rest is the file. "-DTEXT", "-UNAME", "-ATEXT"
//  ("-A-TEXT" takes an assertion back) and "-undef" (every macro and
//  assertion so far forgotten) act in their order after the predefined
//  macros; "-imacrosTEXT" and "-includeTEXT" name a file made for them,
//  whose one line is TEXT: the first are read for their macros only, then
//  the second are read in their order before the file, each entered from
//  the command line when the one before it has ended, as the compilers
//  proper enter them; "-fexec-charset=NAME" and "-fwide-exec-charset=NAME"
//  set the execution character sets, "-finput-charset=NAME" the file's in
//  place of byte 2's.
// The reader's identifier table starts with 16 slots (the compilers
// proper's, 8192, grow only for units of thousands of names) and grows as
// names are entered.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "compiler_output.h"
#include "fuzz_reader_diagnostics.h"
#include "fuzz_reader_limits.h"
#include "locations/line_map.h"
#include "pxp/cpp_ident_node.h"
#include "pxp/cpp_ident_table.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "support/obstack.h"
#include "support/xalloc.h"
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

enum line_kind { DEFINE, UNDEFINE, ASSERT, UNDEFINE_ALL, IMACROS, INCLUDE, EXEC, WIDE_EXEC, INPUT };

struct command_line_word {
    const char *start;
    line_kind kind;
};

// Longer beginnings first: "-undef" before "-U".
const command_line_word command_line_words[] = {
    {"-fwide-exec-charset=", WIDE_EXEC},
    {"-fexec-charset=", EXEC},
    {"-finput-charset=", INPUT},
    {"-imacros", IMACROS},
    {"-include", INCLUDE},
    {"-undef", UNDEFINE_ALL},
    {"-D", DEFINE},
    {"-U", UNDEFINE},
    {"-A", ASSERT},
};

struct command_line_line {
    line_kind kind;
    std::string text;
};

// The file made for the Nth -include or -imacros line.
std::string command_line_file(size_t n)
{
    return orv::test::temp_dir() + "/orv-writer-fuzz-" + std::to_string(getpid()) + "-" +
           std::to_string(n) + ".h";
}

// The -include files still to enter, as the compilers proper keep them.
struct pending_includes {
    std::vector<std::string> names;
    size_t next;
    const char *main_name;
    bool done;
    void (*chained)(orv::cpp_session *, const orv::file_line_map *);
};
pending_includes pending;

// Enters the next -include file that can be found; after the last one the
// main file's own name and line 1 are back.
void enter_next_include(orv::cpp_session *reader)
{
    while (pending.next < pending.names.size())
        if (orv::cpp_include_command_line_file(reader, pending.names[pending.next++].c_str()))
            return;
    if (!pending.done) {
        pending.done = true;
        orv::cpp_rename_file(reader, orv::LC_RENAME, pending.main_name);
    }
}

void on_file_change(orv::cpp_session *reader, const orv::file_line_map *map)
{
    if (pending.chained != nullptr)
        pending.chained(reader, map);
    if (!pending.done && map != nullptr && map->reason == orv::LC_LEAVE && map->included_from == 0)
        enter_next_include(reader);
}

// The identifier table's nodes, made as the reader's own are; their
// spellings are on the table's own store.
orv::obstack node_store;

orv::ident_node *new_node(orv::ident_table *, size_t)
{
    void *block = orv::obstack_alloc(&node_store, sizeof(orv::ident_node));
    return static_cast<orv::ident_node *>(std::memset(block, 0, sizeof(orv::ident_node)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orv;
    if (size < 3)
        return 0;
    const uint8_t language = data[0], output = data[1], rule = data[2];
    std::string_view rest(reinterpret_cast<const char *>(data) + 3, size - 3);
    std::vector<command_line_line> lines;
    for (;;) {
        const command_line_word *word = nullptr;
        for (const command_line_word &candidate : command_line_words)
            if (rest.substr(0, std::strlen(candidate.start)) == candidate.start) {
                word = &candidate;
                break;
            }
        if (word == nullptr)
            break;
        size_t start = std::strlen(word->start);
        size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            end = rest.size();
        // A NUL byte ends the text of an argument.
        lines.push_back({word->kind, std::string(rest.substr(start, end - start)).c_str()});
        rest.remove_prefix(end < rest.size() ? end + 1 : end);
    }
    std::vector<std::string> imacros;
    pending = {};
    for (const command_line_line &line : lines) {
        if (line.kind != IMACROS && line.kind != INCLUDE)
            continue;
        std::string name = command_line_file(imacros.size() + pending.names.size());
        std::FILE *made = std::fopen(name.c_str(), "wb");
        if (made == nullptr)
            std::abort();
        std::fprintf(made, "%s\n", line.text.c_str());
        std::fclose(made);
        (line.kind == IMACROS ? imacros : pending.names).push_back(name);
    }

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
    obstack_setup(&node_store, 0, 0, malloc_or_exit, free);
    ident_table *idents = ident_table_create(4);
    idents->alloc_node = new_node;
    cpp_session *reader = cpp_new_session((language & 0x1f) % CPP_LANGUAGE_COUNT, idents, &table);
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
    for (const command_line_line &line : lines)
        if (line.kind == EXEC)
            settings->narrow_charset = line.text.c_str();
        else if (line.kind == WIDE_EXEC)
            settings->wide_charset = line.text.c_str();
        else if (line.kind == INPUT)
            settings->input_charset = line.text.c_str();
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
            for (const command_line_line &line : lines) {
                const char *text = line.text.c_str();
                if (line.kind == DEFINE)
                    cpp_define_macro_text(reader, text);
                else if (line.kind == UNDEFINE)
                    cpp_undefine_macro_text(reader, text);
                else if (line.kind == ASSERT && text[0] == '-')
                    cpp_unassert_text(reader, text + 1);
                else if (line.kind == ASSERT)
                    cpp_assert_text(reader, text);
                else if (line.kind == UNDEFINE_ALL)
                    cpp_undefine_all(reader);
            }
            for (const std::string &name : imacros)
                if (cpp_include_command_line_file(reader, name.c_str()))
                    cpp_scan_without_output(reader);
            pending.main_name = main_name;
            pending.chained = cpp_session_hooks(reader)->file_change;
            cpp_session_hooks(reader)->file_change = on_file_change;
            enter_next_include(reader);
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
    ident_table_destroy(idents);
    obstack_release_to(&node_store, nullptr);
    std::remove(input_path().c_str());
    for (size_t n = 0; n < imacros.size() + pending.names.size(); n++)
        std::remove(command_line_file(n).c_str());
    linemap_free_table(&table);
    return 0;
}
