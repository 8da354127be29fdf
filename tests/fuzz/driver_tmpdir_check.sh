#!/bin/sh
# Checks that driver_environment_fuzz chooses the driver's temporary
# directory afresh for each input: an input whose TMPDIR names no directory
# has its compiler write below the process's scratch directory (TMP), and
# the next one, whose TMPDIR names the target's own directory
# (orv-fuzz-env-*), has it write there.
#   driver_tmpdir_check.sh TARGET WORK_DIR
set -u
target=$1
work=$2
mkdir -p "$work" && cd "$work" || exit 1
printf 'x\0\0\0\0\0no-such-directory' >first
printf 'x\0\0\0\0\0.' >second
"$target" first second >log 2>&1
status=$?
# Each "-o NAME.s" of a compiler's command (its last word, quoted where the
# name holds a blank), under the input whose "Running:" line it follows.
if [ "$status" -ne 0 ] || ! awk '
  /^Running: / { input = $2; next }
  /^ ckernplus / {
    own = $0 ~ /\/orv-fuzz-env-[^\/]*\/cc[^\/]*\.s"?$/
    if (input == "first" && own) wrong = 1
    if (input == "second") { seen = 1; if (!own) wrong = 1 }
  }
  END { exit wrong || !seen }' log; then
  echo "status $status; the compilers' outputs by input:"
  grep -E '^(Running: | ckernplus )' log
  exit 1
fi
