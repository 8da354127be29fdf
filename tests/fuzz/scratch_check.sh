#!/bin/sh
# Checks that the fuzz targets of FUZZ_DIR leave nothing in their TMPDIR (an
# empty directory in WORK_DIR), however they end. driver_specs_file_fuzz: a
# normal end leaves it empty at once; after libFuzzer's out-of-memory
# finding (its resident size over 1 MB, found a second into the run), a
# SIGKILL in the middle of a run, and a SIGKILL of fork mode's whole process
# group (the workers included), it is empty within a few seconds.
# driver_environment_fuzz: an input that leaves the driver's TMPDIR unset
# has the driver make its temporary files in the target's directory all the
# same, not where TMP names. response_file_fuzz, which runs its inputs in a
# directory of its own: a TMPDIR named from the working directory serves,
# and a finding in the middle of an input is written to the working
# directory the target started in (libFuzzer's default), not removed with
# the target's directory.
#   scratch_check.sh FUZZ_DIR WORK_DIR
set -u
target=$1/driver_specs_file_fuzz
environment_target=$1/driver_environment_fuzz
response_target=$1/response_file_fuzz
work=$2
rm -rf "$work" && mkdir -p "$work/corpus" && cd "$work" || exit 1
export TMPDIR="$work/tmp"
mkdir "$TMPDIR" || exit 1
printf '*greeting:\nhello\n\n' >corpus/loads
failed=0

# Waits up to $1 seconds for the shell command $2 to succeed.
within_seconds() {
  tries=0
  until eval "$2"; do
    tries=$((tries + 1))
    [ "$tries" -ge $(($1 * 10)) ] && return 1
    sleep 0.1
  done
}
tmpdir_empty='[ -z "$(ls -A "$TMPDIR")" ]'
# Checks that TMPDIR empties (at once when $2 is "now"), after case $1.
check_empty() {
  if [ "${2-}" = now ]; then
    eval "$tmpdir_empty" && return 0
  else
    within_seconds 5 "$tmpdir_empty" && return 0
  fi
  echo "$1: left in TMPDIR:"
  find "$TMPDIR" -mindepth 1
  failed=1
}
# Waits until $1 processes have made their scratch directories and the
# target's file (a loaded machine may take its time), or fails case $2.
made_files() {
  within_seconds 60 "[ \$(ls \"\$TMPDIR\" | grep -c '^orv-fuzz-') -ge $1 ] &&
                  [ -n \"\$(find \"\$TMPDIR\" -name fuzz.specs)\" ]" && return 0
  echo "$2: the target made no scratch files"; find "$TMPDIR"
  failed=1
}

"$target" corpus/loads >log-normal 2>&1 ||
  { echo "normal end: status $?"; cat log-normal; failed=1; }
check_empty "normal end" now

"$target" -seed=1 -rss_limit_mb=1 -malloc_limit_mb=64 -artifact_prefix="$work/" corpus >log-oom 2>&1
status=$?
if [ "$status" -eq 0 ] || ! ls oom-* >/dev/null 2>&1; then
  echo "out of memory: status $status, no oom- finding"; cat log-oom
  failed=1
fi
check_empty "out of memory"

"$target" -seed=1 -runs=100000000 corpus >log-kill 2>&1 &
pid=$!
made_files 1 "SIGKILL"
kill -KILL "$pid"
wait "$pid" 2>/dev/null
check_empty "SIGKILL"

# Fork mode: the parent and its 2 workers, each with its own directory, in a
# process group of their own that is killed whole. libFuzzer starts the
# workers through a shell line that it does not quote, so a blank in the
# paths would split them and let a worker write beside its directory:
# there the case is left out, with a note.
case "$(pwd -P)|$target" in
*[[:space:]]*)
  echo "note: fork mode not checked: the path of the target or the work directory holds a blank"
  ;;
*)
  setsid "$target" -seed=1 -fork=2 -max_total_time=60 corpus >log-fork 2>&1 &
  pid=$!
  made_files 3 "fork mode"
  kill -KILL "-$pid"
  wait "$pid" 2>/dev/null
  check_empty "fork mode"
  ;;
esac

# The input gives MOXDIR alone; the commands that -### echoes name the
# driver's temporary files (in double quotes when the path holds a blank).
mkdir outside
printf 'x' >moxdir-only
TMP="$work/outside" TEMP="$work/outside" "$environment_target" moxdir-only >log-env 2>&1
temps=$(grep -o -- '-o \("[^"]*\|[^ "]*\)\.s' log-env | sed 's/^-o "\{0,1\}//')
if [ -z "$temps" ] || printf '%s\n' "$temps" | grep -v "^$TMPDIR/orv-fuzz-"; then
  echo "TMPDIR unset: the driver's temporary files are not in the target's TMPDIR"; cat log-env
  failed=1
fi
check_empty "TMPDIR unset" now

# Files "a" and "b"; "@a" names "b".
printf '@b\0word' >response
(TMPDIR=tmp "$response_target" response >log-relative 2>&1) ||
  { echo "relative TMPDIR: status $?"; cat log-relative; failed=1; }
check_empty "relative TMPDIR" now

# "@b" 1,000 times in "a", and 2,000 words in "b": the expansion's vector
# of 2 million arguments is one allocation of 16 MB.
mkdir response-corpus started-here
{
  i=0
  while [ $i -lt 1000 ]; do printf '@b '; i=$((i + 1)); done
  printf '\0'
  while [ $i -lt 3000 ]; do printf 'x '; i=$((i + 1)); done
} >response-corpus/large
(cd started-here && "$response_target" -malloc_limit_mb=1 -runs=1 ../response-corpus >../log-anchor 2>&1)
status=$?
if [ "$status" -eq 0 ] || ! ls started-here/oom-* >/dev/null 2>&1; then
  echo "finding in the middle of an input: status $status, no oom- file where the target started"
  cat log-anchor
  failed=1
fi
check_empty "finding in the middle of an input"
exit $failed
