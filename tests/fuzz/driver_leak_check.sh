#!/bin/sh
# Checks that libFuzzer's per-input leak check stays on in a long run of
# driver_environment_fuzz: it turns itself off for good once more than 1,000
# inputs (and their re-runs) have ended with more blocks allocated than
# freed but no leak found, which happens when each input leaves the process
# holding more than before (new environment strings, the C library's
# message-catalogue cache, one more exit handler each run). 10,000 runs, ten
# times that threshold, from the seed corpus, with its dictionary and a fixed
# seed.
#   driver_leak_check.sh TARGET WORK_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
target=$1
work=$2
runs=10000
rm -rf "$work" && mkdir -p "$work/corpus" && cd "$work" || exit 1
cp "$here/corpus/driver_environment"/* corpus/
"$target" -seed=1 -runs=$runs -rss_limit_mb=2048 -close_fd_mask=2 \
  -dict="$here/dict/driver_environment.dict" corpus >log 2>&1
status=$?
if [ "$status" -ne 0 ] || ! grep -q "^Done $runs runs" log ||
   grep -q 'disabled leak detection' log; then
  echo "status $status:"
  grep -E 'disabled leak detection|^Done|ERROR|SUMMARY' log
  exit 1
fi
