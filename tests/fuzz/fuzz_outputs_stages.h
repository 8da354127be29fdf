// The stages of the outputs fuzz target: the driver's spawn calls
// (platform/spawn.h, wrapped at link time) run the compiler proper
// (ckernplus), the assembler (as), the linker (ld) and the post-link step
// (exestub) in the target's own process, or as a small shell script, each
// ending with the result its input's plan chooses. An in-process stage
// writes each output it names (-o, -MF, or the name after -MD or -MMD; the
// program named for exestub) through the output unit
// (platform/output_file.h), after checking that each input an earlier
// command wrote holds that command's whole text; the assembler, as the
// stand-in does, has a child process write a temporary of its own and
// places it. A script writes them with the shell's redirection. Any other
// program is spawned as the driver asks.
// Every write is logged, for the target to check the names after the run.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orv::test {

// What a stage does, as a plan's result chooses it.
enum class fuzz_stage_result {
    succeed,         // writes its outputs, status 0
    fail_after,      // writes its outputs, status 1
    fail_midway,     // writes half of its first output and gives it up, status 1
    killed_after,    // writes its outputs, ended by SIGTERM
    broken_pipe,     // writes its outputs, ended by SIGPIPE
    internal_error,  // writes its outputs, status 4
};

struct fuzz_stage_plan {
    static constexpr size_t COMMANDS = 4;
    fuzz_stage_result results[COMMANDS] = {};  // of the run's commands in turn; later ones succeed
    bool scripted[COMMANDS] = {};              // run as a shell script
    std::string text;                          // each output's text: this, after a header
};

// One write to a name: the whole text of a committed output, or what a
// given-up output sent (a descriptor, device or FIFO keeps it).
struct fuzz_stage_write {
    std::string text;
    int command;
    bool committed;
};

struct fuzz_stage_log {
    std::map<std::string, std::vector<fuzz_stage_write>> writes;  // by the name the stage was given
    std::vector<int> statuses;                                    // status words, by command
};

// Starts the log of an input's run under PLAN.
void fuzz_stages_begin(const fuzz_stage_plan &plan);

// The log of the run.
const fuzz_stage_log &fuzz_stages_log();

}  // namespace orv::test
