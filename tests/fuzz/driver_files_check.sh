#!/bin/sh
# Checks that a driver fuzz target's input cannot remove a file outside the
# target's scratch directory: spec text that marks a file of the work
# directory for deletion at the end of the run (%d) and one to delete when
# the command fails (%W{...}), given by its absolute name, leaves it there.
#   driver_files_check.sh TARGET WORK_DIR
set -u
target=$1
work=$2
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
echo kept >always && echo kept >failure
printf '%%d%s %%W{%s}' "$work/always" "$work/failure" >input
"$target" input >log 2>&1
status=$?
for name in always failure; do
  if [ "$(cat "$name" 2>/dev/null)" != kept ]; then
    echo "status $status: $name was removed"
    exit 1
  fi
done
[ "$status" -eq 0 ] || { echo "status $status"; tail -5 log; exit 1; }
