#!/bin/sh
# Runs fuzz targets of a fuzz build (cmake -DORV_FUZZ=ON), each for SECONDS
# from a copy of its kept corpus with its dictionary, each in a directory of
# its own under OUT (its working directory, where a finding is written as
# crash-input, and an empty TMPDIR that must stay empty). Targets run JOBS at
# a time (default: all). Prints per target its executions, peak resident
# size, its resident sizes every 60 seconds (rss.log) and whether it ended
# cleanly; exits non-zero when any did not.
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

run_one() {
  target=$1
  name=${target%_fuzz}
  dir=$out/$target
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/tmp"
  [ -d "$here/corpus/$name" ] && cp "$here/corpus/$name"/* "$dir/corpus/" 2>/dev/null
  dict=
  [ -f "$here/dict/$name.dict" ] && dict=-dict=$here/dict/$name.dict
  cd "$dir" || return 1
  TMPDIR=$dir/tmp "$build/tests/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=60 $dict "$dir/corpus" >log 2>&1 &
  pid=$!
  start=$(date +%s)
  polls=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    polls=$((polls + 1))
    [ $((polls % 30)) -eq 0 ] || continue
    engine=$(ps -o rss= -p "$pid" 2>/dev/null | tr -d ' ')
    # The engine's children (the server of inputs run apart) and theirs
    # (its workers).
    inputs=$(for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
      ps -o rss= -p "$child" 2>/dev/null
      ps -o rss= --ppid "$child" 2>/dev/null
    done | sort -n | tail -1 | tr -d ' ')
    echo "$(($(date +%s) - start))s engine ${engine:-0} KB, input process ${inputs:-0} KB" >>rss.log
  done
  wait "$pid"
  status=$?
  left=$(find tmp -mindepth 1 | wc -l)
  summary=$(grep '^fuzz_engine: .* runs' log | tail -1 | sed 's/^fuzz_engine: //')
  verdict=ok
  [ "$status" -ne 0 ] && verdict="FAILED (status $status, see $dir/log)"
  [ "$left" -ne 0 ] && verdict="$verdict; $left entries left in its TMPDIR"
  echo "$target: $verdict; ${summary:-no summary}" >result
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
