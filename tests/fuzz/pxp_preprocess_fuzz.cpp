// Preprocesses arbitrary file contents as `-E` does: a reader for the
// language the input chooses, with the built-in and predefined macros,
// reads the input from a file and every expanded token is spelled and spaced
// as the preprocessed text writes it (in traditional mode, every logical
// line is written as made).
// Nothing may crash, hang or leak, and no internal error may be reported.
// The other diagnostics (missing headers included) are dropped; a fatal
// error ends the input where the compiler proper ends its run (no token is
// read after it), unless the input asks to go on past it. Includes nest at
// most 8 deep, and fewer when the input holds more include directives, and
// enter at most 8 files in all; in traditional mode a line's expansions push
// at most 16 KiB, and a macro expansion makes at most 16384 tokens.
//
// Input: one byte choosing the language (low 7 bits), going on past fatal
// errors (bit 6, also part of the language's number) and traditional mode
// (high bit), then the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "fuzz_reader_diagnostics.h"
#include "fuzz_reader_limits.h"
#include "locations/line_map.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "temp_dir.h"

namespace {

const std::string &input_path()
{
    static const std::string path =
        orv::test::temp_dir() + "/orv-preprocess-fuzz-" + std::to_string(getpid()) + ".c";
    return path;
}

bool go_on_after_fatal;

// Whether the reader has nothing more to give: a fatal error that ends the
// run.
bool ended()
{
    return orv::test::fuzz_fatal_seen && !go_on_after_fatal;
}

// A copy of the token written last on the current line (the reader may
// overwrite a token it has handed out once it reads on); tokens of earlier
// lines are gone when a new line starts, as in the -E output.
std::optional<orv::lexed_token> previous;

void on_line_change(orv::cpp_session *, const orv::lexed_token *, int)
{
    previous.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orv;
    if (size == 0)
        return 0;
    // The output goes to the null device, never to a file made in its place.
    std::FILE *sink = std::fopen("/dev/null", "r+");
    if (sink == nullptr)
        return 0;
    std::FILE *file = std::fopen(input_path().c_str(), "wb");
    if (file == nullptr) {
        std::fclose(sink);
        return 0;
    }
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    linemap_table table = {};
    linemap_table_init(&table, BUILTINS_LOCATION);
    cpp_session *reader = cpp_new_session((data[0] & 0x7f) % (CPP_LANG_ASM + 1), nullptr, &table);
    go_on_after_fatal = (data[0] & 0x40) != 0;
    orv::test::fuzz_fatal_seen = false;
    cpp_session_hooks(reader)->diagnostic = orv::test::fuzz_on_reader_diagnostic;
    cpp_session_settings(reader)->traditional = (data[0] & 0x80) != 0;
    cpp_session_hooks(reader)->line_change = on_line_change;
    // A file that includes itself more than once recurses exponentially up to
    // the include depth; the depth is kept small enough that the input's
    // include directives enter at most 8 files, in each of which a line may
    // expand up to the fuzzing bound.
    orv::fuzz_limit_reader(cpp_session_settings(reader), data + 1, size - 1);
    orv::fuzz_bound_includes(reader);
    cpp_apply_settings(reader);
    cpp_setup_charsets(reader);
    if (cpp_open_main_file(reader, input_path().c_str()) != nullptr) {
        define_predefined_macros(reader, true);
        previous.reset();
        if (cpp_session_settings(reader)->traditional) {
            // Traditional mode makes whole logical lines of text.
            while (!ended() && trad_read_logical_line(reader)) {
                size_t length;
                location_t first_line;
                const unsigned char *text = cpp_traditional_line(reader, &length, &first_line);
                std::fwrite(text, 1, length, sink);
            }
        } else {
            for (;;) {
                const lexed_token *token = cpp_next_token(reader);
                if (token->kind == TOKEN_EOF || ended())
                    break;
                if (token->kind == TOKEN_PADDING)
                    continue;
                if (previous)
                    tokens_need_space(reader, &*previous, token);
                write_token(token, sink);
                previous = *token;
            }
        }
    }
    std::fclose(sink);
    cpp_finish_session(reader, nullptr);
    cpp_free_session(reader);
    std::remove(input_path().c_str());
    // The client owns the line table.
    linemap_free_table(&table);
    return 0;
}
