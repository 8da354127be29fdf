#!/bin/sh
# Checks that every input of driver_spec_interp_fuzz starts from the same
# environment: the search paths one run exports to its commands must not
# reach the next run's, so the same input run three times in one process
# exports the same COMPILER_PATH and LIBRARY_PATH each time (libFuzzer may
# run an input once more to look for a leak).
#   driver_environment_check.sh TARGET WORK_DIR
set -u
target=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
printf '%%{c}' >input
"$target" input input input >log 2>&1
status=$?
runs=$(grep -c '^Running: input' log)
exports=$(grep -E '^(COMPILER_PATH|LIBRARY_PATH)=' log | sort | uniq -c | sed 's/^ *//')
if [ "$status" -ne 0 ] || [ "$runs" -ne 3 ] ||
   [ "$(printf '%s\n' "$exports" | wc -l)" -ne 2 ] ||
   [ "$(printf '%s\n' "$exports" | grep -cE '^([3-9]|[1-9][0-9]+) ')" -ne 2 ]; then
  echo "status $status, $runs runs, exports (count, value):"
  printf '%s\n' "$exports"
  cat log
  exit 1
fi
