#!/bin/sh
# Runs each unit test program named with TMPDIR set to a folder whose name
# holds a blank, "victim x", beside a folder "victim" holding a file. Each
# program must leave "victim" and its file as they were (a scratch folder
# removed through a shell without quotes would take "victim" with it), and a
# program that passes must leave TMPDIR empty. Programs whose own tests do
# not pass under such a TMPDIR (names split where a test writes them into a
# response file, a spec or a command) are listed, without failing the check.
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
    echo "note: $program does not pass with TMPDIR=\"$tmpdir\""
  elif [ -n "$left" ]; then
    echo "$program left in TMPDIR:" $left
    failed=1
  fi
  rm -rf "$tmpdir"
done
exit $failed
