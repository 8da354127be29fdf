#!/bin/sh
# Checks that every input of driver_specs_file_fuzz runs whole, however the
# input before it ended: a specs file that loads, then two that end in
# fatal errors, each of which must report its own. They run replayed (the
# inputs named one by one) and as the corpus of a fuzzing run, in one
# process that goes on after each.
#   driver_ending_check.sh TARGET WORK_DIR
set -u
target=$1
work=$2
rm -rf "$work" && mkdir -p "$work/corpus" && cd "$work" || exit 1
printf '*greeting:\nhello\n\n' >corpus/1-loads
printf '%%bogus\n' >corpus/2-unknown-command
printf '%%rename nosuch other\n' >corpus/3-unknown-spec
failed=0
for mode in replay fuzz; do
  if [ "$mode" = replay ]; then
    set -- corpus/1-loads corpus/2-unknown-command corpus/3-unknown-spec
  else
    set -- -runs=1 -seed=1 corpus
  fi
  "$target" "$@" >"log-$mode" 2>&1
  status=$?
  for message in "specs unknown % command" "specs nosuch spec was not found to be renamed"; do
    grep -q "fatal error: $message" "log-$mode" && continue
    echo "$mode: no fatal error \"$message\""
    failed=1
  done
  if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
    echo "$mode: status $status"; cat "log-$mode"
    failed=1
  fi
done
exit $failed
