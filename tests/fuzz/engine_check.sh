#!/bin/sh
# Checks the fuzzing engine with engine_check_target: each way an input may
# end abnormally (an exit, a hang past -timeout, memory past -rss_limit_mb)
# ends the engine with a non-zero status and leaves the input in
# crash-input; an input that ends where the program ends ('f', when inputs
# run apart) or returns does not. Each case's input comes after the inputs
# of LEAD_IN, so that it is checked in the middle of a run as well (after a
# worker that an input ended, when inputs run apart; after workers that
# returned inputs left holding memory, which are replaced before they reach
# -rss_limit_mb).
#   engine_check.sh TARGET WORK_DIR CASES LEAD_IN
set -u
target=$1
work=$2
cases=$3
lead_in=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failed=0
lead_files=
for case in $lead_in; do
  printf '%s' "$case" >"lead-$case"
  lead_files="$lead_files lead-$case"
done
for case in $cases; do
  printf '%s' "$case" >"input-$case"
  rm -f crash-input
  limits="-timeout=120 -rss_limit_mb=100"
  case $case in
    e) why="exit" ;;
    h) why="timeout" limits="-timeout=2" ;;
    m) why="resident size limit" ;;
    *) why= ;;
  esac
  "$target" $limits $lead_files "input-$case" >"log-$case" 2>&1
  status=$?
  if [ -z "$why" ]; then
    [ "$status" -eq 0 ] && [ ! -e crash-input ] && continue
  else
    [ "$status" -ne 0 ] && cmp -s crash-input "input-$case" && grep -q "$why" "log-$case" && continue
  fi
  echo "input '$case': status $status"; cat "log-$case"
  failed=1
done
exit $failed
