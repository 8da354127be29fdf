// While a driver fuzz target's input runs, files are removed, renamed,
// made and written only inside the process's scratch directory (and the
// null, zero, full and random devices written): spec text and options can
// name any file for the driver to delete (%d, %W, a temporary name made from
// an environment variable or an installation directory) or to write
// (-time=FILE), and a target run by root would otherwise delete or change
// it. Any file may be read but a device that could block the run or act on
// the machine (a terminal, a pipe or FIFO outside the scratch directory, a
// socket, any device but the null, zero, full and random ones): a target
// makes a FIFO in its scratch directory only with its reading end open.
// fuzz_driver_files.cpp defines remove, unlink, unlinkat, rename and open
// for the whole program; a call that names anything else fails with EACCES,
// as for a user who may not write there. libFuzzer's own calls, between
// inputs, are not confined.
#pragma once

namespace orv::test {

// Confines removals and renames from now (ON) or ends the confinement.
void fuzz_confine_files(bool on);

}  // namespace orv::test
