// The environment of a driver fuzz target's process, kept in an array and
// strings of the target's own: fuzz_driver_environment.cpp defines setenv,
// unsetenv, putenv and clearenv for the whole program, the driver's
// libraries included. The C library's setenv keeps every NAME=VALUE string
// it was ever given for the life of the process (a value that getenv
// returned must stay valid), so that a target whose inputs set new values
// holds more memory after each of them, and libFuzzer, which counts each
// input's allocations and frees, stops its per-input leak checks. Here the
// strings that setenv made are freed once the input that replaced them has
// ended, so each input frees what it allocated. Every input starts from the
// same environment: what an input changed, the driver's own settings that
// no run undoes (SOURCE_DATE_EPOCH) included, is put back where it ends.
#pragma once

namespace orv::test {

// Where an input starts: the first call sets LC_ALL to "C" (message look-ups
// in the input's directories would each leave the C library's catalogue
// cache larger) and keeps the environment as it is then, the one every input
// starts from; later calls do nothing.
void fuzz_hold_environment();

// Where an input ends: puts back the environment that fuzz_hold_environment
// kept, then frees every string that setenv made and that the environment no
// longer holds. A value that getenv returned during the input stays valid to
// the input's end, as with the C library.
void fuzz_release_environment();

}  // namespace orv::test
