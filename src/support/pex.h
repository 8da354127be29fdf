// The child-process pipeline: runs child programs one stage after another,
// each stage reading what the previous one wrote, and collects their status
// words (exit code in bits 0-7, a terminating signal in bits 8-17) and times.
// On this platform stages are joined by temporary files and every child has
// ended when pex_run_stage returns. Failures of a stage come back as a message
// (an operation name or a fixed text, never printed here) and an error number
// (0 when the failure has none); allocation failures exit.
#pragma once

#include <cstdint>
#include <cstdio>

namespace orv {

// Pipeline flags.
enum {
    PEX_KEEP_TIMES = 1,  // record child times
    PEX_WANT_PIPES = 2,  // join stages by pipes (cleared by pex_create here)
    PEX_KEEP_TEMPS = 4,  // do not delete intermediate files
};

// Stage flags.
enum {
    PEX_FINAL_STAGE = 0x1,
    PEX_PATH_SEARCH = 0x2,     // look the program up in PATH
    PEX_NAME_IS_SUFFIX = 0x4,  // the output name is a suffix to the temp base
    PEX_STDERR_INTO_STDOUT = 0x8,
    PEX_BINARY_IN = 0x10,
    PEX_BINARY_OUT = 0x20,
    PEX_STDERR_TO_PIPE = 0x40,
    PEX_BINARY_ERR = 0x80,
    PEX_APPEND_OUT = 0x100,
    PEX_APPEND_ERR = 0x200,
};

struct pex_time_record {
    std::uint32_t user_seconds;
    std::uint32_t user_microseconds;
    std::uint32_t system_seconds;
    std::uint32_t system_microseconds;
};

struct pex_backend;

struct pex_pipeline {
    int flags;
    const char *program_name;   // the caller's name, for messages
    const char *temp_base;      // base name for stage output files, or null
    int next_input;             // descriptor for the next stage's input; -1 once final
    char *next_input_name;      // file the next stage reads, or null
    int next_input_name_owned;  // the name is freed when no longer needed
    int stderr_pipe;            // read end of the last stage's error pipe, or -1
    int child_count;            // stages started
    int *child_ids;
    int *statuses;           // status words, once waited
    pex_time_record *times;  // once waited, with PEX_KEEP_TIMES
    int number_waited;
    std::FILE *input_stream;   // of pex_stage_input_file, or null
    std::FILE *output_stream;  // of pex_stage_output_stream, or null
    std::FILE *error_stream;   // of pex_stage_error_stream, or null
    int remove_count;          // temporary files deleted by pex_destroy
    char **remove_names;
    const pex_backend *backend_ops;
    void *backend_data;
};

// A new pipeline over the platform's back end; PEX_WANT_PIPES is cleared.
// PROGRAM_NAME and TEMP_BASE are kept, not copied.
pex_pipeline *pex_create(int flags, const char *program_name, const char *temp_base);

// Runs one stage: PROGRAM with ARGV (program name first, null-terminated),
// ENVIRONMENT (null: the parent's). The stage reads the previous stage's output
// (the parent's standard input for the first stage); it writes to OUTPUT_NAME,
// or, without one, to the parent's standard output for the final stage and to
// a temporary file otherwise. ERROR_NAME, when given, receives its standard
// error. Null on success, else the failure's message with *ERROR set. The
// caller's names are kept, not copied, until the next stage has run.
const char *pex_run_stage(pex_pipeline *pipeline, int flags, const char *program,
                          const char *const *argv, const char *output_name, const char *error_name,
                          int *error);
const char *pex_run_stage_env(pex_pipeline *pipeline, int flags, const char *program,
                              const char *const *argv, const char *const *environment,
                              const char *output_name, const char *error_name, int *error);

// Waits for every child not yet waited, then copies the first COUNT status
// words (times) into the array; elements beyond the number of children become
// 0. 1, or 0 with errno when waiting failed; pex_gather_times also gives 0
// when the pipeline does not record times.
int pex_gather_status(pex_pipeline *pipeline, int count, int *statuses);
int pex_gather_times(pex_pipeline *pipeline, int count, pex_time_record *times);

// Closes what the pipeline holds open (not the input stream, which belongs to
// the caller until a stage runs), waits for the children, deletes the
// temporary files and frees the pipeline.
void pex_destroy(pex_pipeline *pipeline);

// A stream for writing the first stage's input into the file NAME (through the
// naming of stage outputs: null makes a temporary file, deleted by pex_destroy
// unless PEX_KEEP_TEMPS), binary with PEX_BINARY_OUT in FLAGS. Null with
// EINVAL when a stage already ran or an input is already chosen, null with
// errno when the file cannot be made.
std::FILE *pex_stage_input_file(pex_pipeline *pipeline, int flags, const char *name);
// Needs pipes: null with EINVAL on this platform.
std::FILE *pex_stage_input_pipe(pex_pipeline *pipeline, int binary);
// A stream reading the last stage's output (a non-final stage's file), or null
// (errno from waiting when waiting failed). Closed by pex_destroy.
std::FILE *pex_stage_output_stream(pex_pipeline *pipeline, int binary);
// A stream on the last stage's error pipe, null when there is none. Closed by
// pex_destroy.
std::FILE *pex_stage_error_stream(pex_pipeline *pipeline, int binary);

}  // namespace orv
