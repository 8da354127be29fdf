# lit configuration of the end-to-end tests.
#
# Every test runs in lit's internal shell with a controlled environment:
#   PATH    only the build's tools directory (FileCheck, not, count,
#           split-file, nm and a few file utilities), never a host compiler
#           (the staged `as` runs the host assembler by its full path);
#   MOXDIR  the staged installation tree; LC_ALL=C;
#   TMPDIR  an empty directory of the test's own, "%t.tmpdir";
#   nothing else from the caller's environment except the sanitizer options.
# Substitutions:
#   %stage   the staged installation tree (bin/, libexec/orv/moxit/10/, moxit/bin/, lib/)
#   %orv     the staged driver, %stage/bin/orv++
#   %status  runs a command and then prints "status: exit N" or
#            "status: signal SIGNAME" on standard output; exits 0
#   %closedstderr  as %status, with the command's standard error closed
#   %closedstdout  as %status, with the command's standard output closed
#   %jsonsummary  checks and summarises the JSON diagnostics on its input
#   %python  the Python interpreter that runs lit
#   %cmake   CMake; "%cmake -DCMAKE_INSTALL_PREFIX=DIR -P %install_script"
#            installs the build into DIR (the install rules are all those of
#            the staged tree, and unlike "cmake --install" this leaves no
#            install manifest in the build directory)
#   %examples  the source tree's examples directory
#   FileCheck  LLVM's FileCheck
import os
import shutil
import sys

# The format module is loaded from the source tree, which gets no byte code.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers"))
import orv_lit_format  # noqa: E402

config.name = "orv"
config.suffixes = [".test"]
config.excludes = ["helpers"]
config.test_source_root = os.path.dirname(os.path.abspath(__file__))
config.test_exec_root = config.orv_binary_dir

config.test_format = orv_lit_format.PerTestTempShTest(execute_external=False)

# Each test has a time limit, so that one that hangs fails in minutes (lit
# needs the psutil module for it); "lit --timeout N" names another.
lit_config.maxIndividualTestTime = 300

config.environment = {
    "PATH": config.orv_tools_dir,
    "LC_ALL": "C",
    "MOXDIR": config.orv_stage_dir,
}
for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
    if name in os.environ:
        config.environment[name] = os.environ[name]

# Built with the sanitizers, the programs reserve more address space than a
# limit on it leaves ("UNSUPPORTED: sanitizer"), and run tens of times slower:
# the test that uses up the macro locations takes about 190 s alone on 2
# cores, so a hang fails there in 10 minutes instead of 5.
if config.orv_sanitize in ("ON", "1", "TRUE", "YES"):
    config.available_features.add("sanitizer")
    lit_config.maxIndividualTestTime = 600

# The Boost preprocessor library's headers, read by the tests that run real
# macro metaprograms ("REQUIRES: boost-preprocessor").
if os.path.isdir("/usr/include/boost/preprocessor"):
    config.available_features.add("boost-preprocessor")

# strace injects failures into system calls ("REQUIRES: strace"); the tests
# run it by its full path, %strace.
strace = shutil.which("strace")
if strace is not None:
    config.available_features.add("strace")
    config.substitutions.append(("%strace", strace))

# The number of trials per command of the signal loop and per change of the
# changing-input loop: a few dozen in all by default; ORV_SIGNAL_TRIALS in
# lit's environment asks for another number.
config.substitutions.append(("%signal_trials", os.environ.get("ORV_SIGNAL_TRIALS", "9")))

# How many occurrences of each call the fault-injection sweep tries: a sample
# by default; ORV_FAULT_SWEEP=full in lit's environment asks for every one.
config.substitutions.append(
    ("%fault_sweep", "full" if os.environ.get("ORV_FAULT_SWEEP") == "full" else "sampled"))

# Tests that hand a file to another user run only as root.
if os.geteuid() == 0:
    config.available_features.add("root")

config.substitutions.append(("%stage", config.orv_stage_dir))
config.substitutions.append(("%orv", os.path.join(config.orv_stage_dir, "bin", "orv++")))
config.substitutions.append(("%status", os.path.join(config.orv_helpers_dir, "status")))
closed_stream = '"%s" "%s"' % (sys.executable,
                                 os.path.join(config.orv_source_dir, "helpers", "closed_stream.py"))
config.substitutions.append(("%closedstderr", closed_stream + " 2"))
config.substitutions.append(("%closedstdout", closed_stream + " 1"))
config.substitutions.append(
    ("%jsonsummary", '"%s" "%s"' % (sys.executable,
                                    os.path.join(config.orv_source_dir, "helpers",
                                                 "json_summary.py"))))
config.substitutions.append(("%python", sys.executable))
config.substitutions.append(("%cmake", config.orv_cmake))
config.substitutions.append(("%install_script", config.orv_install_script))
config.substitutions.append(
    ("%examples", os.path.normpath(os.path.join(config.orv_source_dir, "..", "..", "examples"))))
config.substitutions.append(("FileCheck", config.orv_filecheck))
