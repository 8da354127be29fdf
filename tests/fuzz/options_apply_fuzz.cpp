// A compiler proper's command line, decoded and applied as the compilers
// proper apply theirs (decode_compiler_options: the optimisation level's
// defaults, then each option stored and handed to the common handler and
// to the compiler's own, with the options each one implies), the target's
// handler over the target's options, then the listings that --help,
// --help=, --target-help and -Q ask for. Nothing may crash, hang or leak,
// and no internal error may be reported.
//
// A fatal error, -Wfatal-errors and the error limit end the input where they
// end the compiler's run: the program's exit ends the input (the target is
// linked so that exit reaches exit_ends_input below while an input runs);
// an exit with the status of an internal error is a finding. "-dH" asks the
// compiler to abort at the next error, for a core dump: an input that gives
// it is not run.
//
// Input: one byte of settings, then the arguments, split at NUL bytes (at
// most 64).
//  byte 0: the compiler (low 3 bits, modulo 7: ckern, ckernplus, ckernobj,
//          ckernobjplus, fkern, zada1, ltokern); the other bits are not used.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "compiler_options.h"
#include "diagnostics/color.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/text_output.h"
#include "fuzz_ending.h"
#include "locations/line_map.h"
#include "options/common_handler.h"
#include "options/finish_checks_helpers.h"
#include "options/help.h"
#include "options/option_apply.h"
#include "options/option_decode.h"
#include "options/option_lookup.h"
#include "options/option_table.h"
#include "options/target_hooks.h"
#include "pxp/pxp.h"

using namespace orv;

namespace {

constexpr size_t INPUT_LIMIT = 2048;
constexpr size_t ARGUMENT_LIMIT = 64;
// The status of the engine's exit after an internal error.
constexpr int INTERNAL_ERROR_STATUS = 4;

const char *const compiler_names[] = {"ckern", "ckernplus", "ckernobj", "ckernobjplus",
                                      "fkern", "zada1",     "ltokern"};

// What an input's run holds beyond its frames: the reader whose settings
// the options reach, with its line table.
struct run_state {
    linemap_table table;
    cpp_session *reader;
    stage::decoded_command_line *command_line;
    stage::compile_request *request;
    parsed_option *target_options;
};
run_state current;

// The null device, where the text diagnostics and the listings go.
int null_device()
{
    static int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    return fd;
}

std::FILE *null_stream()
{
    static std::FILE *stream = fdopen(dup(null_device()), "w");
    if (stream == nullptr)
        std::abort();
    return stream;
}

void set_up_engine(const char *name)
{
    diagnostic_engine *engine = global_diagnostic_engine;
    program_name = name;
    diagnostic_engine_init(engine, int(option_count));
    diagnostic_engine_color_mode(engine, COLOR_MODE_NEVER);
    engine->lang_mask = stage::compiler_language_mask(name);
    engine->option_state = &active_option_values;
    engine->name_of_option = diagnostic_option_text;
    engine->is_option_enabled = stage::compiler_option_enabled;
    text_output_options *text = text_options_of(engine);
    text->show_column = true;
    text->show_caret = true;
    text->show_labels = true;
    text->show_option = true;
    text_output_of(engine)->printer->buffer->stream = null_stream();
    // A failed check is a finding, not the engine's internal error.
    assertion_failure_reporter = fuzz_failed_assertion;
}

void run(const char *name, const std::vector<std::string> &args)
{
    set_up_engine(name);
    start_option_obstack();
    init_options_struct(&active_option_values, &explicit_option_marks);
    cpp_settings *settings = nullptr;
    if (stage::compiler_reads_c_family(name)) {
        linemap_table_init(&current.table, BUILTINS_LOCATION);
        current.reader =
            cpp_new_session(stage::compiler_default_language(name), nullptr, &current.table);
        settings = cpp_session_settings(current.reader);
    }
    current.command_line = new stage::decoded_command_line;
    current.request = new stage::compile_request;
    if (!stage::decode_compiler_options(name, args, *current.command_line, *current.request,
                                        settings))
        return;
    // The target's options, which the stand-in compilers leave to the
    // driver, as a compiler proper's target handler takes them.
    // The decoding is made again for its count, which the compiler's does
    // not give.
    uint32_t mask = stage::compiler_language_mask(name);
    std::vector<char *> &argv = current.command_line->argv;
    uint32_t count = 0;
    decode_argument_vector(int(argv.size()) - 1, argv.data(), mask, &current.target_options,
                           &count);
    for (uint32_t i = 1; i < count; i++) {
        const parsed_option &option = current.target_options[i];
        if (option.code < option_count && option.errors == 0 &&
            (option_table[option.code].class_flags & OPTCLASS_TARGET) != 0)
            target_handle_option(&active_option_values, &explicit_option_marks, &option, mask, 0,
                                 UNKNOWN_LOCATION, nullptr, global_diagnostic_engine, nullptr);
    }
    if (active_option_values.state.exit_after_options)
        for (uint32_t i = 0; i < vec_length(help_option_arguments); i++)
            print_help_for_classes(&active_option_values, mask, (*help_option_arguments)[i]);
}

// Frees what the option values hold on the heap, which a compiler's run
// keeps to its end: the lists of the deferred options (the marks share
// them), the lists of the instrumentation exclusions and the marks of the
// help listings. Their strings are on the option obstack.
void release_option_values()
{
    std::set<void *> lists;
    for (uint32_t code = 0; code < option_count; code++) {
        if (option_table[code].variable_kind != VARKIND_DEFERRED)
            continue;
        auto *list = static_cast<vec<deferred_option> **>(
            option_variable_address(code, &active_option_values));
        if (list != nullptr && lists.insert(list).second)
            vec_free(*list);
    }
    option_state &state = active_option_values.state;
    vec_free(state.instrument_exclude_functions);
    vec_free(state.instrument_exclude_files);
    std::free(state.help_printed);
    std::free(state.help_enum_printed);
}

// Frees what the run left, however it ended.
void release()
{
    delete current.request;
    delete current.command_line;
    std::free(current.target_options);
    if (current.reader != nullptr) {
        cpp_free_session(current.reader);
        linemap_free_table(&current.table);
    }
    current = {};
    vec_free(help_option_arguments);
    help_option_arguments = nullptr;
    release_option_values();
    active_option_values = {};
    explicit_option_marks = {};
    release_option_obstack();
    if (diagnostic_engine_started(global_diagnostic_engine))
        diagnostic_engine_shutdown(global_diagnostic_engine);
}

}  // namespace

// The program's exit, while an input runs, ends the input.
extern "C" [[noreturn]] void __real_exit(int status);
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    if (!fuzz_input_running)
        __real_exit(status);
    if (status == INTERNAL_ERROR_STATUS) {
        std::fprintf(stderr, "the run ended with an internal error\n");
        std::abort();
    }
    fuzz_end_input();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > INPUT_LIMIT)
        return 0;
    const char *name = compiler_names[(data[0] & 7) % 7];
    std::vector<std::string> args(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] != '\0') {
            args.back() += char(data[i]);
        } else if (args.size() < ARGUMENT_LIMIT) {
            args.emplace_back();
        } else {
            break;
        }
    }
    for (const std::string &arg : args)
        if (arg.rfind("-d", 0) == 0 && arg.find('H') != std::string::npos)
            return 0;
    // The listings, which the handlers print as they meet --help, go to
    // the null device.
    std::fflush(stdout);
    int saved_stdout = dup(STDOUT_FILENO);
    dup2(null_device(), STDOUT_FILENO);
    fuzz_run_input(
        [&] {
            fuzz_expect_exits();
            run(name, args);
        },
        release);
    std::fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    return 0;
}
