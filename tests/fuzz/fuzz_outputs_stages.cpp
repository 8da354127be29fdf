// The outputs target's stages (see fuzz_outputs_stages.h). The link of the
// target wraps the driver's calls of moxit_spawnv and moxit_spawnvp
// (-Wl,--wrap): __wrap_NAME runs a stage, __real_NAME the spawn call itself.
#include "fuzz_outputs_stages.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_file.h"
#include "platform/spawn.h"

extern "C" {
int __real__ZN3orv12moxit_spawnvEiPKcPKS1_(int mode, const char *path, const char *const argv[]);
int __real__ZN3orv13moxit_spawnvpEiPKcPKS1_(int mode, const char *file, const char *const argv[]);
}

namespace orv::test {
namespace {

fuzz_stage_plan plan;
fuzz_stage_log run_log;

// The script a scripted stage runs: "sh -c SCRIPT stage STATUS NAME TEXT
// ...". It writes each TEXT to its NAME, stopping at the first it cannot
// write (status 1), then ends with STATUS, a number or a signal's name.
constexpr const char SCRIPT[] =
    "status=$1; shift\n"
    "while [ $# -gt 1 ]; do printf %s \"$2\" >\"$1\" || exit 1; shift 2; done\n"
    "case $status in TERM|PIPE) kill -s \"$status\" $$ ;; esac\n"
    "exit \"$status\"\n";

// The words of a stage's command that it reads and writes.
struct stage_words {
    std::vector<std::string> outputs;
    std::vector<std::string> inputs;
};

// The stage that PROGRAM names (its last component), or null for another
// program.
const char *stage_of(const char *program)
{
    const char *slash = std::strrchr(program, '/');
    const char *base = slash != nullptr ? slash + 1 : program;
    for (const char *stage : {"ckernplus", "as", "ld", "exestub"})
        if (std::strcmp(base, stage) == 0)
            return stage;
    return nullptr;
}

stage_words words_of(std::string_view stage, const char *const argv[])
{
    stage_words words;
    std::string dependencies_named, dependencies_file;
    std::vector<std::string> operands;
    for (size_t i = 1; argv[i] != nullptr; i++) {
        std::string_view word = argv[i];
        const char *next = argv[i + 1];
        if (next != nullptr && (word == "-o" || word == "-MF" || word == "-MD" || word == "-MMD" ||
                                word == "-fpreprocessed")) {
            if (word == "-o")
                words.outputs.push_back(next);
            else if (word == "-MF")
                dependencies_file = next;
            else if (word == "-fpreprocessed")
                words.inputs.push_back(next);
            else if (next[0] != '-')
                dependencies_named = next;
            else
                continue;
            i++;
        } else if (!word.empty() && word[0] != '-') {
            operands.push_back(std::string(word));
        }
    }
    if (stage == "ckernplus" && !(dependencies_file.empty() && dependencies_named.empty()))
        words.outputs.push_back(!dependencies_file.empty() ? dependencies_file
                                                           : dependencies_named);
    if (stage == "as" && !operands.empty())
        words.inputs.push_back(operands.back());
    if (stage == "ld")
        for (const std::string &operand : operands)
            if (operand.ends_with(".o"))
                words.inputs.push_back(operand);
    if (stage == "exestub") {
        words.inputs = operands;
        words.outputs = operands;
    }
    return words;
}

// A stage's command must find each regular file that an earlier command
// wrote holding that command's whole text; any other is a finding.
void check_input(const char *stage, const std::string &name)
{
    auto found = run_log.writes.find(name);
    struct stat status;
    if (found == run_log.writes.end() || stat(name.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode))
        return;
    const fuzz_stage_write &last = found->second.back();
    std::ifstream file(name, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (last.committed && text != last.text) {
        std::fprintf(stderr,
                     "%s (command %zu) found %s holding %zu bytes, not the %zu of command %d\n",
                     stage, run_log.statuses.size(), name.c_str(), text.size(), last.text.size(),
                     last.command);
        std::abort();
    }
}

int exit_status(int code)
{
    return moxit_status_from_wait(code << 8);
}

int signal_status(int host_signal)
{
    return moxit_status_from_wait(host_signal);
}

// The status word a stage that wrote what it was to write ends with.
int planned_status(fuzz_stage_result result)
{
    switch (result) {
    case fuzz_stage_result::succeed:
        return 0;
    case fuzz_stage_result::killed_after:
        return signal_status(SIGTERM);
    case fuzz_stage_result::broken_pipe:
        return signal_status(SIGPIPE);
    case fuzz_stage_result::internal_error:
        return exit_status(4);
    default:
        return exit_status(1);
    }
}

// The text command COMMAND writes to its output INDEX.
std::string text_of(int command, size_t index)
{
    return "command " + std::to_string(command) + " output " + std::to_string(index) + "\n" +
           plan.text;
}

// Writes TEXT to NAME through the output unit, whole (false when it cannot)
// or, with GIVE_UP, half of it, given up.
bool write_output(const std::string &name, const std::string &text, int command, bool give_up)
{
    moxit_output out;
    if (!moxit_output_open(name.c_str(), &out))
        return false;
    std::string written = give_up ? text.substr(0, text.size() / 2) : text;
    std::fwrite(written.data(), 1, written.size(), out.stream);
    if (give_up) {
        moxit_output_discard(&out);
        run_log.writes[name].push_back({written, command, false});
        return false;
    }
    if (moxit_output_commit(&out) != moxit_output_result::written)
        return false;
    run_log.writes[name].push_back({written, command, true});
    return true;
}

// Writes TEXT to NAME as the stand-in assembler does: a child of this
// process (the host's assembler) writes a temporary of its own, placed at
// NAME once the child has ended well; with GIVE_UP the child writes half of
// it and fails. False when it cannot be written.
bool assemble_output(const std::string &name, const std::string &text, int command, bool give_up)
{
    char temporary[MOXIT_NAME_MAX];
    if (!moxit_output_make_temporary(name.c_str(), temporary))
        return false;
    pid_t child = moxit_fork_child();
    if (child == 0) {
        std::FILE *file = std::fopen(temporary, "wb");
        size_t size = give_up ? text.size() / 2 : text.size();
        bool written = file != nullptr && std::fwrite(text.data(), 1, size, file) == size;
        written = file != nullptr && std::fclose(file) == 0 && written;
        _exit(written && !give_up ? 0 : 1);
    }
    int wait_status = 1 << 8;
    if (child < 0 || moxit_wait_forked_child(child, &wait_status) < 0 || wait_status != 0) {
        moxit_output_remove_temporaries();
        return false;
    }
    if (moxit_output_place(temporary, name.c_str(), 0666) != moxit_output_result::written)
        return false;
    run_log.writes[name].push_back({text, command, true});
    return true;
}

int run_in_process(const stage_words &words, int command, fuzz_stage_result result, bool assembler)
{
    for (size_t i = 0; i < words.outputs.size(); i++) {
        bool give_up = result == fuzz_stage_result::fail_midway;
        if (assembler) {
            if (!assemble_output(words.outputs[i], text_of(command, i), command, give_up))
                return exit_status(1);
            continue;
        }
        if (!write_output(words.outputs[i], text_of(command, i), command, give_up))
            return exit_status(1);
    }
    return planned_status(result);
}

int run_script(const stage_words &words, int command, fuzz_stage_result result)
{
    std::vector<std::string> arguments = {"sh", "-c", SCRIPT, "stage"};
    switch (result) {
    case fuzz_stage_result::killed_after:
        arguments.push_back("TERM");
        break;
    case fuzz_stage_result::broken_pipe:
        arguments.push_back("PIPE");
        break;
    default:
        arguments.push_back(std::to_string(planned_status(result) & 0xff));
    }
    for (size_t i = 0; i < words.outputs.size(); i++) {
        const std::string &name = words.outputs[i];
        std::string text = text_of(command, i);
        if (result == fuzz_stage_result::fail_midway) {
            // Half of the first output, then the end.
            text.resize(text.size() / 2);
            arguments.back() = "1";
        }
        arguments.push_back(name);
        arguments.push_back(text);
        // The shell cannot write a directory: the script ends there.
        struct stat status;
        if (stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            break;
        run_log.writes[name].push_back({text, command, true});
        if (result == fuzz_stage_result::fail_midway)
            break;
    }
    std::vector<const char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    return __real__ZN3orv13moxit_spawnvpEiPKcPKS1_(MOXIT_P_WAIT, "sh", argv.data());
}

// Runs the stage PROGRAM names with ARGV into *STATUS; false when PROGRAM
// is no stage.
bool run_stage(const char *program, const char *const argv[], int *status)
{
    const char *stage = stage_of(program);
    if (stage == nullptr)
        return false;
    int command = int(run_log.statuses.size());
    size_t step = std::min<size_t>(size_t(command), fuzz_stage_plan::COMMANDS);
    fuzz_stage_result result =
        step < fuzz_stage_plan::COMMANDS ? plan.results[step] : fuzz_stage_result::succeed;
    stage_words words = words_of(stage, argv);
    for (const std::string &input : words.inputs)
        check_input(stage, input);
    *status = step < fuzz_stage_plan::COMMANDS && plan.scripted[step]
                  ? run_script(words, command, result)
                  : run_in_process(words, command, result, std::strcmp(stage, "as") == 0);
    run_log.statuses.push_back(*status);
    return true;
}

// The stage PROGRAM names, run with ARGV, or else SPAWN's run of it (in
// MODE); its status word.
int run_stage_or(int (*spawn)(int, const char *, const char *const[]), int mode,
                 const char *program, const char *const argv[])
{
    int status;
    return run_stage(program, argv, &status) ? status : spawn(mode, program, argv);
}

}  // namespace

void fuzz_stages_begin(const fuzz_stage_plan &new_plan)
{
    plan = new_plan;
    run_log = {};
}

const fuzz_stage_log &fuzz_stages_log()
{
    return run_log;
}

}  // namespace orv::test

extern "C" int __wrap__ZN3orv12moxit_spawnvEiPKcPKS1_(int mode, const char *path,
                                                      const char *const argv[])
{
    return orv::test::run_stage_or(__real__ZN3orv12moxit_spawnvEiPKcPKS1_, mode, path, argv);
}

extern "C" int __wrap__ZN3orv13moxit_spawnvpEiPKcPKS1_(int mode, const char *file,
                                                       const char *const argv[])
{
    return orv::test::run_stage_or(__real__ZN3orv13moxit_spawnvpEiPKcPKS1_, mode, file, argv);
}
