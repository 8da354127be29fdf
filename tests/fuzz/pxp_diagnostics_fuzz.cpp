// The reader's diagnostics as the compilers proper report them: arbitrary
// file contents read through a reader whose diagnostic and suggestion hooks
// are the compilers' bridge to the diagnostic engine (the macro-expansion
// notes, the groups of a diagnostic and its notes, the options behind the
// warnings), under the engine's settings that the input's first bytes
// choose, in text or JSON. Nothing may crash, hang or leak, the reader may
// report no internal error, and the JSON form's document must be valid JSON.
// A fatal error, -Wfatal-errors and the error limit end the input where
// they end the compiler's run; the engine's shutdown and the reader's
// release that this cut short are done before the input returns, and free
// what the frames it left held (the reader, the line table and the bridge
// hold it). Includes nest at most 8 deep, and fewer when the input holds
// more include directives, and enter at most 8 files in all; in traditional
// mode a line's expansions push at most 16 KiB, and a macro expansion makes
// at most 16384 tokens.
//
// Input: four bytes of settings, then the file.
//  byte 0: the language (low 5 bits), -traditional-cpp (bit 5),
//          -fpreprocessed (bit 6), -pedantic (high bit);
//  byte 1: the JSON form (bit 0), colours (bit 1), no source lines under
//          the message (bit 2), line numbers (bit 3), no column numbers
//          (bit 4), -ftrack-macro-expansion= (bits 5-6: 0, 1, 2, 2),
//          -fdiagnostics-parseable-fixits (high bit);
//  byte 2: -Werror (bit 0), -w (bit 1), -Wsystem-headers (bit 2),
//          -Wfatal-errors (bit 3), -fmax-errors= (bits 4-5: none, 1, 2, 5),
//          the reader's optional warnings (bit 6: -Wundef,
//          -Wtraditional, -Wunused-macros, -Wcomment, -Wtrigraphs,
//          -Wlong-long, -Wdate-time, -Wexpansion-to-defined, -Wc90-c99-compat,
//          -Wc11-c2x-compat, -Wc++11-compat), -pedantic-errors (high bit);
//  byte 3: the level of -Wimplicit-fallthrough= (low 3 bits, modulo 5: 0
//          when not given), whose comments mark a fall-through; the other
//          bits are not used.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "compiler_reader_report.h"
#include "diagnostics/color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/json.h"
#include "diagnostics/json_output.h"
#include "diagnostics/text_output.h"
#include "fuzz_ending.h"
#include "fuzz_json_checker.h"
#include "fuzz_reader_limits.h"
#include "locations/line_map.h"
#include "options/finish_checks_helpers.h"
#include "options/option_table.h"
#include "pxp/cpp_token.h"
#include "pxp/pxp.h"
#include "temp_dir.h"

using namespace orv;

namespace {

const std::string &input_path()
{
    static const std::string path =
        orv::test::temp_dir() + "/orv-diagnostics-reader-fuzz-" + std::to_string(getpid()) + ".c";
    return path;
}

// What an input's release frees when its run ends inside the reader: the
// frames it left are gone, these are not.
struct reading {
    linemap_table table;
    cpp_session *reader;
    stage::reader_report_group group;
};
reading current;
bool reading_open;

// Whether the engine's finish ends the input: from the engine's setup to
// the harness's own shutdown.
bool finish_ends_input;

// The engine's output, wrapped: the JSON document is checked before it would
// be written, and a finish that the engine makes before ending the run ends
// the input.
class harness_output final : public fuzz_forwarding_output {
public:
    using fuzz_forwarding_output::fuzz_forwarding_output;
    void finish(diagnostic_engine *engine, bool run_complete) override
    {
        if (ended)
            return;
        check_json(engine);
        inner->finish(engine, run_complete);
        if (!finish_ends_input)
            return;
        // An early finish other than the error limit's is the internal
        // error's ("confused by earlier errors"): the reader reported one.
        int errors = engine->counts[kind_error] + engine->counts[kind_sorry] +
                     engine->counts[kind_warning_as_error];
        if (!run_complete && (engine->max_errors == 0 || errors < engine->max_errors)) {
            std::fprintf(stderr, "the run ended early without reaching the error limit\n");
            std::abort();
        }
        ended = true;
        finish_ends_input = false;
        fuzz_end_input();
    }

private:
    static void check_json(diagnostic_engine *engine)
    {
        json_output_state *json = json_output_of(engine);
        if (json == nullptr)
            return;
        text_printer printer(0);
        json->diagnostics->print(&printer);
        std::string document = printer_text(&printer);
        if (!fuzz::json_checker(document).document()) {
            std::fprintf(stderr, "not valid JSON:\n%s\n", document.c_str());
            std::abort();
        }
        json_output_release(engine);
    }
};

// The reader's diagnostic hook: an internal error of the reader is a
// finding, the rest go through the compilers' bridge.
bool on_diagnostic(cpp_session *, int level, int reason, annotated_location *location,
                   const char *message, va_list *args)
{
    if (level == CPP_DL_ICE) {
        std::fprintf(stderr, "internal error: %s\n", message);
        std::abort();
    }
    return stage::reader_report_to_engine(current.group, level, reason, location, message, args);
}

bool drop_diagnostic(cpp_session *, int, int, annotated_location *, const char *, va_list *)
{
    return false;
}

// Releases what the input left: the reader and its line table, then
// the engine's shutdown (a no-op for the output an ending finished). A
// reader left where an ending stopped it reports what it leaves unfinished
// as it is released, which the compiler's exit never asks of it: those
// reports are dropped.
void release_input()
{
    finish_ends_input = false;
    if (reading_open) {
        reading_open = false;
        stage::reader_report_release(current.group);
        cpp_session_hooks(current.reader)->diagnostic = drop_diagnostic;
        cpp_free_session(current.reader);
        global_linemap_table = nullptr;
        linemap_free_table(&current.table);
    }
    if (diagnostic_engine_started(global_diagnostic_engine))
        diagnostic_engine_shutdown(global_diagnostic_engine);
}

void set_up_engine(uint8_t output, uint8_t control, std::FILE *sink)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    program_name = "ckernplus";
    diagnostic_engine_init(engine, int(option_count));
    engine->name_of_option = diagnostic_option_text;
    text_output_options *text = text_options_of(engine);
    text->show_column = (output & 0x10) == 0;
    text->show_caret = (output & 0x04) == 0;
    text->show_labels = true;
    text->show_option = true;
    text->show_line_numbers = (output & 0x08) != 0;
    text->parseable_fixits = (output & 0x80) != 0;
    text_output_of(engine)->printer->buffer->stream = sink;
    diagnostic_engine_color_mode(engine,
                                 (output & 0x02) != 0 ? COLOR_MODE_ALWAYS : COLOR_MODE_NEVER);
    if ((output & 0x01) != 0)
        diagnostic_output_format_init(engine, DIAGNOSTIC_FORMAT_JSON);
    engine->warnings_are_errors = (control & 0x01) != 0;
    engine->inhibit_warnings = (control & 0x02) != 0;
    engine->warn_in_system_headers = (control & 0x04) != 0;
    engine->fatal_errors = (control & 0x08) != 0;
    static const int error_limits[] = {0, 1, 2, 5};
    engine->max_errors = error_limits[(control >> 4) & 3];
    engine->pedantic_errors = (control & 0x80) != 0;
    // A failed check is a finding, not the engine's internal error.
    assertion_failure_reporter = fuzz_failed_assertion;
    engine->output = new harness_output(engine->output);
    finish_ends_input = true;
}

void set_up_reader(uint8_t language, uint8_t output, uint8_t control, uint8_t fallthrough,
                   const uint8_t *text, size_t size)
{
    current = {};
    linemap_table_init(&current.table, BUILTINS_LOCATION);
    global_linemap_table = &current.table;
    current.reader =
        cpp_new_session((language & 0x1f) % CPP_LANGUAGE_COUNT, nullptr, &current.table);
    reading_open = true;
    cpp_session_hooks(current.reader)->diagnostic = on_diagnostic;
    cpp_session_hooks(current.reader)->suggestion = stage::reader_closest_directive;
    cpp_settings *settings = cpp_session_settings(current.reader);
    settings->traditional = (language & 0x20) != 0;
    settings->preprocessed_input = (language & 0x40) != 0;
    settings->pedantic = (language & 0x80) != 0 || (control & 0x80) != 0;
    static const uint8_t tracking[] = {0, 1, 2, 2};
    settings->track_macro_expansion = tracking[(output >> 5) & 3];
    if ((control & 0x40) != 0) {
        settings->warn_undefined_in_if = 1;
        settings->warn_traditional = 1;
        settings->warn_unused_macros = 1;
        settings->warn_comment_nesting = 1;
        settings->warn_trigraphs = 1;
        settings->warn_long_long = 1;
        settings->warn_date_time = 1;
        settings->warn_defined_in_expansion = 1;
        settings->warn_c90_c99 = 1;
        settings->warn_c11_c2x = 1;
        settings->warn_cxx11 = true;
    }
    settings->fallthrough_level = uint8_t((fallthrough & 7) % 5);
    fuzz_limit_reader(settings, text, size);
    fuzz_bound_includes(current.reader);
    cpp_apply_settings(current.reader);
    cpp_setup_charsets(current.reader);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const uint8_t language = data[0], output = data[1], control = data[2], fallthrough = data[3];
    std::FILE *file = std::fopen(input_path().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data + 4, 1, size - 4, file);
    std::fclose(file);
    // The text goes to the null device, never to a file made in its place;
    // the engine's printer keeps the stream to the end of the process.
    static std::FILE *sink = std::fopen("/dev/null", "r+");
    if (sink == nullptr)
        std::abort();

    fuzz_run_input(
        [&] {
            fuzz_expect_exits();
            set_up_engine(output, control, sink);
            set_up_reader(language, output, control, fallthrough, data + 4, size - 4);
            cpp_session *reader = current.reader;
            const char *main_name = cpp_open_main_file(reader, input_path().c_str());
            if (main_name != nullptr) {
                if (!cpp_session_settings(reader)->preprocessed_input) {
                    cpp_rename_file(reader, LC_RENAME, "<built-in>");
                    define_predefined_macros(reader, true);
                    cpp_rename_file(reader, LC_RENAME, main_name);
                }
                if (cpp_session_settings(reader)->traditional) {
                    while (trad_read_logical_line(reader)) {
                    }
                } else {
                    while (cpp_next_token(reader)->kind != TOKEN_EOF) {
                    }
                }
            }
            cpp_finish_session(reader, nullptr);
            stage::reader_report_close_group(current.group);
        },
        release_input);
    std::remove(input_path().c_str());
    return 0;
}
