// Stand-in for the compilers proper: one program installed under each name
// that the compilers table runs (ckernplus, ckern, ckernobj, ckernobjplus,
// fkern, zada1, ltokern).
//
// It decodes its command line with the option machinery under its
// language's class (compiler_options.cpp), reads its inputs ("-" or no
// input: standard input), those of the C family through the preprocessor
// (compiler_reader.cpp), and writes:
//  - under -E: the preprocessed text of each input, to the -o file or
//    standard output (-dM: the macro definitions); under -M or -MM instead
//    of it the dependency rule (to the -MF file, the -o file or standard
//    output);
//  - otherwise, unless -fsyntax-only: an x86-64 assembler text for the
//    host's assembler to the -o file ("-" is standard output; default the
//    input's base name with ".s", or standard output for standard input): a
//    `.file` directive naming the first input and, per input, a global data
//    symbol named after the input's base name (see `unit_symbol`), nothing
//    more; with -MD FILE or -MMD FILE the dependency rule to FILE (or the -MF
//    file); with -fdump-final-insns=FILE a final-insns dump; with
//    --output-pch=FILE a precompiled-header file.
// Checking an input: a missing or unreadable input is fatal; an error of
// the preprocessor, or outside the C family a line "#error TEXT" (reported
// as "SOURCE:LINE:COL: error: #error TEXT"), ends the run with status 1
// without output.
// "-version" prints the version line on standard error and goes on; --help,
// --help=..., --target-help and --version print on standard output and end.
//
// Test controls of its own (the shared ones are in stage_common.h):
//  ORV_STAGE_ICE=prog[:N]    internal compiler error (exit status 4) on every
//                            compilation (not under -E, -M, -MM), or on the
//                            first N only, counted in the file that
//                            ORV_STAGE_COUNTER names; the assembler output
//                            gets its .file line first.
//  ORV_STAGE_ICE_VARY=1      the error text carries the process id, so that
//                            two failing runs print different texts.
//  ORV_STAGE_DUMP_DIFFER=prog  the final-insns dump of a run with
//                            -fcompare-debug-second differs from the first's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "compiler_options.h"
#include "compiler_reader.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/edit_set.h"
#include "diagnostics/engine_setup.h"
#include "diagnostics/report.h"
#include "diagnostics/text_output.h"
#include "options/common_handler.h"
#include "options/finish_checks_helpers.h"
#include "options/help.h"
#include "options/option_apply.h"
#include "platform/descriptor_io.h"
#include "pxp/pxp.h"
#include "stage_common.h"
#include "support/standard_streams.h"

namespace orv::stage {
namespace {

constexpr int kInternalErrorStatus = 4;

struct source_unit {
    std::string input;   // the input as named on the command line
    std::string source;  // the name in messages and outputs: "<stdin>" for "-"
    std::string body;
    std::string rule;  // the dependency rule the reader wrote
};

// Reads an input as it is (the compilers outside the C family); an input
// that cannot be read is a fatal error.
void read_unit(const std::string &input, source_unit &unit)
{
    unit.input = input;
    if (!stage_read_file(input, unit.body))
        fatal_error(UNKNOWN_LOCATION, "%s: %s", input.c_str(), stage_errno_text().c_str());
    unit.source = input == "-" ? "<stdin>" : input;
}

// Reads an input through the preprocessor; false after an error (a fatal
// one has ended the run).
bool preprocess_unit(compiler_reader &reader, const compile_request &request,
                     const std::string &input, std::FILE *text_out, source_unit &unit)
{
    unit.input = input;
    unit.source = input == "-" ? "<stdin>" : input;
    preprocessed_unit result;
    bool ok = compiler_reader_run(reader, request, input, text_out, result);
    unit.body = std::move(result.text);
    unit.rule = std::move(result.rule);
    // Preprocessed input names its source in its first line marker.
    if (!result.name.empty())
        unit.source = result.name;
    return ok;
}

// Reports every "#error" line; true when there was one.
bool report_error_directives(const source_unit &unit)
{
    bool found = false;
    std::vector<std::string> lines = stage_split_lines(unit.body);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        size_t hash = line.find_first_not_of(" \t");
        if (hash == std::string::npos || line[hash] != '#')
            continue;
        size_t word = line.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || line.compare(word, 5, "error") != 0)
            continue;
        size_t after = word + 5;
        if (after < line.size() && line[after] != ' ' && line[after] != '\t')
            continue;
        fprintf(stderr, "%s:%zu:%zu: error: %s\n", unit.source.c_str(), i + 1, hash + 1,
                line.substr(hash).c_str());
        found = true;
    }
    return found;
}

std::string replace_suffix(const std::string &name, const char *suffix)
{
    std::string base = stage_base_name(name);
    size_t dot = base.rfind('.');
    return (dot == std::string::npos || dot == 0 ? base : base.substr(0, dot)) + suffix;
}

// The assembler output without -o: the first input's base name with ".s", or
// standard output for standard input.
std::string default_output(const std::vector<source_unit> &units)
{
    return units.front().input == "-" ? "-" : replace_suffix(units.front().input, ".s");
}

// A string operand for the host assembler: in double quotes, with a backslash
// before '"' and '\\' and control bytes as octal escapes.
std::string assembler_string(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The symbol of a unit: the base name of its source with every character
// other than a letter, digit or '_' turned into '_', and a '_' in front of a
// leading digit ("hello.cpp" gives "hello_cpp", "<stdin>" gives "_stdin_").
std::string unit_symbol(const source_unit &unit)
{
    std::string symbol;
    for (char c : stage_base_name(unit.source)) {
        bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        symbol += plain ? c : '_';
    }
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9'))
        symbol = "_" + symbol;
    return symbol;
}

std::string assembler_header(const source_unit &unit)
{
    return "\t.file\t" + assembler_string(unit.source) + "\n";
}

// The .file directive of the first unit, then a global data symbol per unit
// (one symbol for units of the same name).
std::string assembler_text(const std::vector<source_unit> &units)
{
    std::string text = assembler_header(units.front()) + "\t.data\n";
    std::vector<std::string> symbols;
    for (const source_unit &unit : units) {
        std::string symbol = unit_symbol(unit);
        bool seen = false;
        for (const std::string &other : symbols)
            seen = seen || other == symbol;
        if (seen)
            continue;
        symbols.push_back(symbol);
        text += "\t.globl\t" + symbol + "\n" + symbol + ":\n";
    }
    return text;
}

// The rule of every unit: the reader's, or for the compilers outside the C
// family "TARGET: INPUT" (TARGET from -MT/-MQ, else the base name with ".o").
std::string dependency_rule(const compile_request &request, const std::vector<source_unit> &units)
{
    std::string rules;
    for (const source_unit &unit : units)
        rules += unit.rule;
    if (!rules.empty())
        return rules;
    std::string targets;
    for (const dependency_target &target : request.deps_targets)
        targets += (targets.empty() ? "" : " ") + target.name;
    if (targets.empty())
        targets = replace_suffix(units.front().source, ".o");
    std::string rule = targets + ":";
    for (const source_unit &unit : units)
        rule += " " + unit.source;
    return rule + "\n";
}

std::string final_insns_text(const stage_run &run, const compile_request &request,
                             const std::vector<source_unit> &units)
{
    std::string text;
    for (const source_unit &unit : units)
        text +=
            ";; final insns, " + std::to_string(stage_split_lines(unit.body).size()) + " lines\n";
    std::string unused;
    if (request.second_compilation &&
        stage_control_entry("ORV_STAGE_DUMP_DIFFER", run.name, unused))
        text += ";; second compilation\n";
    return text;
}

// The fatal error of an output that cannot be written, with errno's text.
[[noreturn]] void report_write_failure(const std::string &path)
{
    fatal_error(UNKNOWN_LOCATION, "cannot write %s: %s", path.c_str(), stage_errno_text().c_str());
}

// Ends the run with a fatal error unless the output was written.
void check_output(const std::string &path, moxit_output_result result)
{
    if (result == moxit_output_result::names_read_file)
        fatal_error(UNKNOWN_LOCATION, "input file '%s' is the same as output file", path.c_str());
    if (result == moxit_output_result::failed)
        report_write_failure(path);
}

// Writes a whole output at once; one that cannot be written is a fatal error.
void write_or_report(const std::string &path, const std::string &text)
{
    check_output(path, stage_write_file(path, text));
}

// The outputs of the run, their text complete, that are put in place only
// once the run has succeeded and its diagnostics are written
// (commit_outputs): a run that fails, also for want of room for its
// diagnostics, leaves every output as it was. The first output, the main
// one, goes in place last, so that a failure while putting them in place
// leaves it old beside the new ones, never new beside an old dependency file.
// Each is made in place and never moved: a regular file's stream writes
// into its moxit_output.
struct pending_output {
    std::string path;
    moxit_output out;
};
using held_outputs = std::vector<std::unique_ptr<pending_output>>;

// Opens PATH as an output held in PENDING_OUTPUTS for commit_outputs; a fatal
// error when it cannot be opened.
std::FILE *open_held(held_outputs &pending_outputs, const std::string &path)
{
    pending_outputs.push_back(std::make_unique<pending_output>());
    pending_output &pending = *pending_outputs.back();
    pending.path = path;
    if (!moxit_output_open(path.c_str(), &pending.out)) {
        pending_outputs.pop_back();
        report_write_failure(path);
    }
    return pending.out.stream;
}

// Writes TEXT for PATH and holds it; an output that cannot be opened or
// written is a fatal error.
void write_held(held_outputs &pending_outputs, const std::string &path, const std::string &text)
{
    std::FILE *stream = open_held(pending_outputs, path);
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size())
        report_write_failure(path);
}

// Writes the text of every unit, one after the other, to the held output
// PATH.
void write_held_units(held_outputs &pending_outputs, const std::string &path,
                      const std::vector<source_unit> &units)
{
    std::FILE *stream = open_held(pending_outputs, path);
    for (const source_unit &unit : units)
        if (std::fwrite(unit.body.data(), 1, unit.body.size(), stream) != unit.body.size())
            report_write_failure(path);
}

// Removes the temporaries of the held outputs, which stay as they were.
void discard_outputs(held_outputs &pending_outputs)
{
    for (std::unique_ptr<pending_output> &pending : pending_outputs)
        moxit_output_discard(&pending->out);
    pending_outputs.clear();
}

// Puts the held outputs in place, the main one last; false when one cannot
// be, reported as the engine reports a fatal error (its run is over), the
// outputs not yet in place then left as they were.
bool commit_outputs(held_outputs &pending_outputs)
{
    while (!pending_outputs.empty()) {
        pending_output &pending = *pending_outputs.back();
        moxit_output_result result = moxit_output_commit(&pending.out);
        if (result != moxit_output_result::written) {
            std::string message =
                result == moxit_output_result::names_read_file
                    ? "input file '" + pending.path + "' is the same as output file"
                    : "cannot write " + pending.path + ": " + stage_errno_text();
            pending_outputs.pop_back();
            discard_outputs(pending_outputs);
            notice_to_stream(stderr, "%s: fatal error: %s\ncompilation terminated.\n", program_name,
                             message.c_str());
            return false;
        }
        pending_outputs.pop_back();
    }
    return true;
}

// Ends the diagnostics of the run, once, on every way out but the engine's
// own (a fatal error or the error limit, which finish it themselves): under
// -fdiagnostics-generate-patch the unified diff of the fix-it hints, then the
// output's finish (the -Werror summary, or the JSON array).
void finish_diagnostics()
{
    diagnostic_engine *engine = global_diagnostic_engine;
    if (!diagnostic_engine_started(engine))
        return;
    diagnostic_engine_write_fixit_diff(engine);
    diagnostic_engine_shutdown(engine);
}

// Number of this run among the runs of `name` counted in the file that
// ORV_STAGE_COUNTER names (one line per counted run holding the program name);
// 0 when the count cannot be kept.
int count_this_run(const stage_run &run)
{
    const char *path = getenv("ORV_STAGE_COUNTER");
    if (path == nullptr || *path == '\0') {
        stage_message(run.name, "ORV_STAGE_ICE with a count needs ORV_STAGE_COUNTER");
        return 0;
    }
    std::string text;
    if (!stage_read_file(path, text))
        text.clear();
    int count = 1;
    for (const std::string &line : stage_split_lines(text))
        if (line == run.name)
            ++count;
    std::string line = run.name + "\n";
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    bool written =
        fd >= 0 && moxit_write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0)
        moxit_close(fd);
    if (!written) {
        stage_message(run.name,
                      std::string("cannot write the counter ") + path + ": " + stage_errno_text());
        return 0;
    }
    return count;
}

// True when ORV_STAGE_ICE asks this compilation to fail; exits with the
// control-misuse status when the count cannot be kept.
bool internal_error_requested(const stage_run &run)
{
    std::string value;
    if (!stage_control_entry("ORV_STAGE_ICE", run.name, value))
        return false;
    if (value.empty())
        return true;
    char *end = nullptr;
    long limit = strtol(value.c_str(), &end, 10);
    if (*end != '\0' || limit < 0) {
        stage_message(run.name, "ORV_STAGE_ICE: bad run count '" + value + "'");
        exit(kControlMisuseStatus);
    }
    int number = count_this_run(run);
    if (number == 0)
        exit(kControlMisuseStatus);
    return number <= limit;
}

[[noreturn]] void internal_error(const stage_run &run, const compile_request &request,
                                 const std::vector<source_unit> &units)
{
    // A real compiler has begun its output when it fails.
    if (!request.syntax_only) {
        std::string output = request.output.empty() ? default_output(units) : request.output;
        write_or_report(output, assembler_header(units.front()));
    }
    std::string where;
    if (const char *vary = getenv("ORV_STAGE_ICE_VARY");
        vary != nullptr && strcmp(vary, "1") == 0) {
        char buf[32];
        snprintf(buf, sizeof buf, " near 0x%lx", static_cast<unsigned long>(getpid()));
        where = buf;
    }
    finish_diagnostics();
    fprintf(stderr,
            "%s: internal compiler error: stand-in failure in %s%s\n"
            "Please submit a full bug report,\nwith preprocessed source if appropriate.\n",
            units.front().source.c_str(), run.name.c_str(), where.c_str());
    exit(kInternalErrorStatus);
}

// What a run keeps until it ends: its command line as decoded, which the
// option values point into, and its outputs, held until it has succeeded.
struct compiler_run {
    decoded_command_line command_line;
    held_outputs outputs;
};

// Compiles as RUN asks, into STATE.
int compile(const stage_run &run, compiler_run &state)
{
    held_outputs &pending_outputs = state.outputs;
    stage_answer_info_request(run, true);
    program_name = strdup(run.name.c_str());
    diagnostic_engine_init(global_diagnostic_engine, int(option_count));
    diagnostic_engine_color_mode(global_diagnostic_engine, -1);
    global_diagnostic_engine->lang_mask = compiler_language_mask(run.name);
    global_diagnostic_engine->option_state = &active_option_values;
    global_diagnostic_engine->name_of_option = diagnostic_option_text;
    global_diagnostic_engine->is_option_enabled = compiler_option_enabled;
    // A compiler shows columns, the source line with its caret and the option
    // behind a warning unless its options say otherwise.
    text_output_options *text = text_options_of(global_diagnostic_engine);
    text->show_column = true;
    text->show_caret = true;
    text->show_labels = true;
    text->show_option = true;
    start_option_obstack();
    init_options_struct(&active_option_values, &explicit_option_marks);

    bool c_family = compiler_reads_c_family(run.name);
    compiler_reader reader;
    if (c_family)
        reader = compiler_reader_create(run.name);
    compile_request request;
    bool options_ok =
        decode_compiler_options(run.name, run.args, state.command_line, request,
                                c_family ? cpp_session_settings(reader.reader) : nullptr);
    if (!options_ok)
        return 1;
    // --help, --help=CLASS and --target-help print the listings of the
    // compiler's options and end the run.
    if (active_option_values.state.exit_after_options) {
        uint32_t mask = compiler_language_mask(run.name);
        for (uint32_t i = 0; i < vec_length(help_option_arguments); i++)
            print_help_for_classes(&active_option_values, mask, (*help_option_arguments)[i]);
        return stage_flush_listing(run) ? 0 : 1;
    }
    if (active_option_values.x_fdiagnostics_generate_patch)
        global_diagnostic_engine->edits = new source_edits;
    if (request.print_version)
        fprintf(stderr, "%s\n", stage_version_line(run.name).c_str());

    // The preprocessed text of the C family goes to a device or a pipe as it
    // is made; a file gets it whole, only when the run succeeds.
    std::string text_file = request.output.empty() ? "-" : request.output;
    std::FILE *text_out = nullptr;
    if (c_family && request.preprocess_only && !request.deps_only && !request.dump_macros)
        text_out = open_held(pending_outputs, text_file);
    for (const std::string &input : request.inputs)
        moxit_note_read_file(input.c_str());
    std::vector<source_unit> units;
    bool read_errors = false;
    for (const std::string &input : request.inputs) {
        source_unit unit;
        if (c_family) {
            read_errors = !preprocess_unit(reader, request, input, text_out, unit) || read_errors;
        } else {
            read_unit(input, unit);
        }
        units.push_back(std::move(unit));
    }
    if (read_errors)
        return 1;
    // The preprocessor has handled the directives of the C family; the other
    // inputs are checked for "#error" lines.
    bool errors = false;
    if (!c_family)
        for (const source_unit &unit : units)
            errors = report_error_directives(unit) || errors;
    if (errors)
        return 1;

    std::string rule_file = request.mf_file.empty() ? request.deps_file : request.mf_file;
    if (request.preprocess_only || request.deps_only) {
        std::string out = request.output.empty() ? "-" : request.output;
        if (request.deps_only) {
            write_held(pending_outputs, request.mf_file.empty() ? out : request.mf_file,
                       dependency_rule(request, units));
            return 0;
        }
        if (text_out == nullptr)
            write_held_units(pending_outputs, out, units);
        if (!request.deps_file.empty())
            write_held(pending_outputs, rule_file, dependency_rule(request, units));
        return 0;
    }

    if (internal_error_requested(run))
        internal_error(run, request, units);
    if (!request.syntax_only)
        write_held(pending_outputs, request.output.empty() ? default_output(units) : request.output,
                   assembler_text(units));
    if (!request.deps_file.empty())
        write_held(pending_outputs, rule_file, dependency_rule(request, units));
    if (!request.final_insns_dump.empty())
        write_held(pending_outputs, request.final_insns_dump,
                   final_insns_text(run, request, units));
    if (!request.pch_output.empty())
        write_held(pending_outputs, request.pch_output,
                   "ORVPCH " + stage_quote(units.front().source) + "\n");
    return 0;
}

}  // namespace
}  // namespace orv::stage

int main(int argc, char **argv)
{
    orv::hold_standard_descriptors();
    return orv::stage::stage_main(argc, argv, [](const orv::stage::stage_run &run) {
        orv::stage::compiler_run state;
        int status = orv::stage::compile(run, state);
        orv::stage::finish_diagnostics();
        // Diagnostics that could not be written fail the run.
        if (status == 0 && orv::standard_error_failed())
            status = 1;
        if (status != 0)
            orv::stage::discard_outputs(state.outputs);
        else if (orv::stage::stage_hold_fatal_signals(); !orv::stage::commit_outputs(state.outputs))
            status = 1;
        return status;
    });
}
