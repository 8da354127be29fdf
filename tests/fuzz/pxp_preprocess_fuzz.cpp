// Preprocesses arbitrary file contents as `-E` does: a reader for the
// language the input chooses, with the built-in and predefined macros,
// reads the input from a file and every expanded token is spelled and spaced
// as the preprocessed text writes it (in traditional mode, every logical
// line is written as made).
// Nothing may crash, hang or leak; the diagnostics (missing headers
// included, which are only reported) are dropped. Includes nest at most 8
// deep.
//
// Input: one byte choosing the language (low 7 bits) and traditional mode
// (high bit), then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "locations/line_map.h"
#include "pxp/cpp_charset.h"
#include "pxp/cpp_expand.h"
#include "pxp/cpp_language.h"
#include "pxp/cpp_predefined.h"
#include "pxp/cpp_reader.h"
#include "pxp/cpp_session.h"
#include "pxp/cpp_spell.h"
#include "pxp/cpp_token.h"
#include "pxp/cpp_traditional.h"

namespace {

bool drop_diagnostic(orv::cpp_session *, int, int, orv::annotated_location *, const char *,
                     va_list *)
{
    return true;
}

// The token written last on the current line; tokens of earlier lines are
// gone when a new line starts, as in the -E output.
const orv::lexed_token *previous;

void on_line_change(orv::cpp_session *, const orv::lexed_token *, int)
{
    previous = nullptr;
}

const std::string &input_path()
{
    const char *directory = std::getenv("TMPDIR");
    static const std::string path =
        std::string(directory != nullptr && directory[0] != 0 ? directory : "/tmp") +
        "/orv-preprocess-fuzz-" + std::to_string(getpid()) + ".c";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orv;
    if (size == 0)
        return 0;
    std::FILE *file = std::fopen(input_path().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);
    // The output goes to the null device, never to a file made in its place.
    std::FILE *sink = std::fopen("/dev/null", "r+");
    if (sink == nullptr)
        return 0;

    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    cpp_session *reader = cpp_new_session((data[0] & 0x7f) % (CPP_LANG_ASM + 1), nullptr, &table);
    cpp_session_hooks(reader)->diagnostic = drop_diagnostic;
    cpp_session_settings(reader)->traditional = (data[0] & 0x80) != 0;
    cpp_session_hooks(reader)->line_change = on_line_change;
    // A file that includes itself more than once recurses exponentially up to
    // the include depth; a small depth keeps each run short.
    cpp_session_settings(reader)->max_include_depth = 8;
    cpp_apply_settings(reader);
    cpp_setup_charsets(reader);
    if (cpp_open_main_file(reader, input_path().c_str()) != nullptr) {
        define_predefined_macros(reader, true);
        previous = nullptr;
        if (reader->settings.traditional) {
            // Traditional mode makes whole logical lines of text.
            while (trad_read_logical_line(reader))
                std::fwrite(reader->out.base, 1, size_t(reader->out.cur - reader->out.base), sink);
        } else {
            for (;;) {
                const lexed_token *token = cpp_next_token(reader);
                if (token->kind == TOKEN_EOF)
                    break;
                if (token->kind == TOKEN_PADDING)
                    continue;
                if (previous != nullptr)
                    tokens_need_space(reader, previous, token);
                write_token(token, sink);
                previous = token;
            }
        }
    }
    std::fclose(sink);
    cpp_finish_session(reader, nullptr);
    cpp_free_session(reader);
    // The client owns the line table.
    for (unsigned i = 0; i < table.macro_maps_used; i++)
        std::free(table.macro_maps[i].macro_locations);
    std::free(table.file_maps);
    std::free(table.macro_maps);
    std::free(table.adhoc_entries);
    linemap_free_adhoc_table(&table);
    return 0;
}
