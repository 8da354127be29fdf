// What a fuzz target may ask of the engine of fuzz_engine.cpp beyond
// libFuzzer's entry points.
#pragma once

// A target that defines this (ORV_FUZZ_INPUT_PER_PROCESS) has its inputs run
// in a process forked from the engine, one after another, until an input
// ends that process where the program would end (orv_fuzz_end_input): what
// the ended run left behind (blocks a fatal error abandons) goes back with
// the process, and the next input gets a new one.
extern "C" const int orv_fuzz_input_per_process;
#define ORV_FUZZ_INPUT_PER_PROCESS extern "C" const int orv_fuzz_input_per_process = 1

// Ends the current input as a normal end, where the program it stands for
// would end its run. Only under ORV_FUZZ_INPUT_PER_PROCESS (elsewhere it is a
// fault of the target and ends the engine as one).
extern "C" [[noreturn]] void orv_fuzz_end_input();
