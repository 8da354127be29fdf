// What a fuzz target may ask of the engine of fuzz_engine.cpp beyond
// libFuzzer's entry points.
#pragma once

// A target that defines this (ORV_FUZZ_INPUT_PER_PROCESS) has its inputs run
// in a worker process forked from the engine, one after another. An input
// may end where the program would end (orv_fuzz_end_input): the worker goes
// on with the next input, which must start by putting back every state the
// ended run may have left midway (the driver's reset_run_state); what the
// ended run's frames held is left behind, and the worker is replaced before
// that grows past its bounds (half of -rss_limit_mb, open descriptors).
extern "C" const int orv_fuzz_input_per_process;
#define ORV_FUZZ_INPUT_PER_PROCESS extern "C" const int orv_fuzz_input_per_process = 1

// Ends the current input as a normal end, where the program it stands for
// would end its run: it returns to the worker's loop, or ends the worker
// when the engine checks for leaks. Only under ORV_FUZZ_INPUT_PER_PROCESS
// (elsewhere it is a fault of the target and ends the engine as one).
extern "C" [[noreturn]] void orv_fuzz_end_input();
