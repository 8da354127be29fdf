#!/bin/sh
# Runs each unit test program named with TMPDIR set to a folder whose name
# holds a blank, "victim x", beside a folder "victim" holding a file. Each
# program must leave "victim" and its file as they were (a scratch folder
# removed through a shell without quotes would take "victim" with it), pass
# all its tests (no name may split where a test writes it into a response
# file, a spec or a command) and leave TMPDIR empty.
#
# Usage: blank_tmpdir_check.sh PROGRAM...
set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-blank-tmpdir-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
victim="$work/victim"
tmpdir="$work/victim x"
failed=0
for program in "$@"; do
  mkdir -p "$victim" "$tmpdir" && echo keep > "$victim/file" || exit 1
  passed=1
  TMPDIR="$tmpdir" "$program" --gtest_brief=1 > "$work/log" 2>&1 || passed=0
  if [ "$(cat "$victim/file" 2>/dev/null)" != keep ]; then
    echo "$program removed or changed $victim"
    failed=1
  fi
  left=$(ls -A "$tmpdir")
  if [ $passed = 0 ]; then
    echo "$program does not pass with TMPDIR=\"$tmpdir\":"
    tail -n 60 "$work/log"
    failed=1
  fi
  if [ -n "$left" ]; then
    echo "$program left in TMPDIR:" $left
    failed=1
  fi
  rm -rf "$tmpdir"
done
exit $failed
