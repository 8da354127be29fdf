#!/bin/sh
# Runs fuzz targets of a fuzz build (cmake -DORV_FUZZ=ON), each for SECONDS
# with libFuzzer, from its kept corpus and with its dictionary and options
# (dict/NAME.dict here or in the build, options/NAME.options), each in a directory of its own
# under OUT: its working corpus (kept from run to run, the kept corpus added
# at each start), its findings (libFuzzer's crash-, leak-, timeout- and oom-
# files, never removed here; an input running for 300 seconds is a hang:
# a shorter bound reports the stalls of a loaded machine), its log and an
# empty TMPDIR that must be empty again when the target has ended (at once
# after a normal end; after a finding, once the target's reaper has removed
# its scratch directory, within seconds). Targets run JOBS at a time
# (default: all). Prints per target its
# runs, executions per second, coverage (cov:, ft:) and resident size at the
# start and at its peak, and whether it ended cleanly; exits non-zero when
# any did not.
#
#   tests/fuzz/run_targets.sh BUILD_DIR SECONDS OUT [TARGET_NAME...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)
shift 3
if [ $# -eq 0 ]; then
  set -- $(cd "$build/tests/fuzz" && ls *_fuzz)
fi
jobs=${JOBS:-$#}

# The [libfuzzer] section of an .options file as libFuzzer's flags.
options_flags() {
  [ -f "$1" ] || return 0
  sed -n '/^\[libfuzzer\]/,/^\[/{/^[a-z_]* *= */{s/ *= */=/;s/^/-/;p}}' "$1"
}

run_one() {
  target=$1
  name=${target%_fuzz}
  dir=$out/$target
  rm -rf "$dir/tmp"
  mkdir -p "$dir/corpus" "$dir/tmp"
  [ -d "$here/corpus/$name" ] && cp "$here/corpus/$name"/* "$dir/corpus/" 2>/dev/null
  set -- $(options_flags "$here/options/$name.options")
  for file in "$build/tests/fuzz/dict/$name.dict" "$here/dict/$name.dict"; do
    [ -f "$file" ] && set -- "$@" "-dict=$file" && break
  done
  before=$(ls "$dir" | grep -cE '^(crash|leak|timeout|oom)-')
  (cd "$dir" &&
    TMPDIR=$dir/tmp "$build/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -timeout=300 -print_final_stats=1 -artifact_prefix="$dir/" "$@" "$dir/corpus" \
      >"$dir/log" 2>&1)
  status=$?
  after=$(ls "$dir" | grep -cE '^(crash|leak|timeout|oom)-')
  if [ "$status" -ne 0 ]; then
    tries=0
    while [ -n "$(ls -A "$dir/tmp")" ] && [ "$tries" -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
  fi
  left=$(find "$dir/tmp" -mindepth 1 | wc -l)
  # libFuzzer's status lines: "#RUNS KIND cov: C ft: F corp: ... exec/s: E rss: RMb".
  first=$(grep -E '^#[0-9]+' "$dir/log" | grep -E 'INITED|pulse|NEW|REDUCE' | head -1)
  field() { printf '%s\n' "$2" | sed -n "s/.* $1: \([0-9]*\).*/\1/p"; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$dir/log")
  last=$(grep -E '^#[0-9]+' "$dir/log" | grep ' cov: ' | tail -1)
  start=$(field rss "$first")
  verdict=ok
  [ "$status" -ne 0 ] && verdict="FAILED (status $status, see $dir/log)"
  [ "$after" -ne "$before" ] && verdict="$verdict; $((after - before)) findings in $dir"
  [ "$left" -ne 0 ] && verdict="$verdict; $left entries left in its TMPDIR"
  echo "$target: $verdict; ${runs:-?} runs, ${speed:-?} exec/s, cov $(field cov "$last") ft $(field ft "$last"), rss ${start:-?} MB at start, ${peak:-?} MB peak" >"$dir/result"
}

running=0
for target in "$@"; do
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

failed=0
for target in "$@"; do
  cat "$out/$target/result"
  grep -q ': ok; ' "$out/$target/result" || failed=1
done
exit $failed
