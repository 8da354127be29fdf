#!/bin/sh
# Checks the fuzzing engine with engine_check_target: each way an input may
# end abnormally (an exit, a hang past -timeout, memory past -rss_limit_mb)
# ends the engine with a non-zero status and leaves the input in
# crash-input; an input that ends where the program ends ('f', when inputs
# run apart) or returns does not. Each case's input comes after the inputs
# of LEAD_IN, so that it is checked in the middle of a run as well (after
# an input that ended where the program ends; after workers that returned
# inputs left holding memory, which are replaced before they reach
# -rss_limit_mb). Each case runs twice: replayed as named files (where an
# input's end ends its worker) and as the corpus of a fuzzing run (where
# the worker goes on with the next input).
#   engine_check.sh TARGET WORK_DIR CASES LEAD_IN
set -u
target=$1
work=$2
cases=$3
lead_in=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
lead_files=
n=10
for case in $lead_in; do
  n=$((n + 1))
  printf '%s' "$case" >"lead-$n-$case"
  lead_files="$lead_files lead-$n-$case"
done
for case in $cases; do
  printf '%s' "$case" >"input-$case"
  limits="-timeout=120 -rss_limit_mb=100"
  case $case in
    e) why="exit" ;;
    a) why="internal error in" ;;
    h) why="timeout" limits="-timeout=2" ;;
    m) why="resident size limit" ;;
    *) why= ;;
  esac
  rm -rf "corpus-$case" && mkdir "corpus-$case" && cp $lead_files "corpus-$case/" &&
    cp "input-$case" "corpus-$case/zz-input" || exit 1
  for mode in files corpus; do
    rm -f crash-input
    if [ "$mode" = files ]; then
      set -- $lead_files "input-$case"
    else
      set -- -runs=1 -seed=1 "corpus-$case"
    fi
    "$target" $limits "$@" >"log-$mode-$case" 2>&1
    status=$?
    if [ -z "$why" ]; then
      [ "$status" -eq 0 ] && [ ! -e crash-input ] && continue
    else
      [ "$status" -ne 0 ] && cmp -s crash-input "input-$case" && grep -q "$why" "log-$mode-$case" &&
        continue
    fi
    echo "input '$case' ($mode): status $status"; cat "log-$mode-$case"
    failed=1
  done
done
exit $failed
