#!/bin/sh
# Checks that every driver target of FUZZ_DIR (driver_*_fuzz), stopped by
# SIGINT (Ctrl-C) or SIGTERM (a cluster's stop) in the middle of its run,
# ends as libFuzzer ends a stopped run: its "run interrupted" line, the
# run's statistics and status 72, however the driver's start-up handles
# those signals. Each runs from an empty corpus in WORK_DIR with an empty
# TMPDIR.
#   driver_signal_check.sh FUZZ_DIR WORK_DIR
set -u
fuzz_dir=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
for target in "$fuzz_dir"/driver_*_fuzz; do
  name=$(basename "$target")
  for signal in INT TERM; do
    run=$name-$signal
    mkdir "$run" "$run/corpus" "$run/tmp"
    TMPDIR=$work/$run/tmp "$target" -print_final_stats=1 -close_fd_mask=3 "$run/corpus" \
      >"$run/log" 2>&1 &
    pid=$!
    # Past its first inputs, which set the driver's handling up, once
    # libFuzzer reports its start (a loaded machine may take its time).
    tries=0
    until grep -q INITED "$run/log" || [ "$tries" -ge 600 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    sleep 0.5
    kill -"$signal" "$pid"
    wait "$pid"
    status=$?
    if [ "$status" -ne 72 ] || ! grep -q 'libFuzzer: run interrupted' "$run/log" ||
       ! grep -q '^stat::number_of_executed_units' "$run/log"; then
      echo "$name stopped by SIG$signal: status $status"
      tail -20 "$run/log"
      failed=1
    fi
  done
done
exit $failed
