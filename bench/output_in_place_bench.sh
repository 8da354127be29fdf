#!/bin/sh
# What writing an output in place costs in memory, in one run:
#   1. a `-E -P` output of SIZE MiB (default 1024) written over a file with a
#      second hard link (in place) against the same output to a new name
#      (replaced through a rename): the peak resident memory of the run (the
#      largest of the driver and its stages, from /usr/bin/time);
#   2. a 199 MiB output in place, and to a new name, under `ulimit -v` of
#      250 MiB.
# Goals: the in-place run's peak within 64 MiB of the rename's, and both runs
# of 2 succeed. The input is small (macros that expand to long lines), so
# that the output's size, not the input's, is what is measured.
#
# usage: bench/output_in_place_bench.sh [BUILD-DIRECTORY [SIZE-MIB]]
# Needs a built tree, python3 and /usr/bin/time (Debian package "time"); and
# room for three times SIZE in the temporary folder.
set -eu
. "$(dirname "$0")/bench_env.sh"
size=${2:-1024}
scratch_driver output_in_place_bench
cd "$work"
MOXDIR=$build/stage
TMPDIR=$work
export MOXDIR TMPDIR

# An input whose -E -P output is about $1 MiB: lines of 100 uses of a macro
# that expands to some 86 bytes, 8,600 bytes a line.
make_input() {
    python3 -c "import sys
lines = int(sys.argv[1]) * 1048576 // 8600
print('#define L int a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, b0, b1, b2, b3, b4, b5, b6, b7, b8, b9;')
print(('L ' * 100 + '\n') * lines, end='')" "$1" > "$2"
}

# Peak resident memory of one run, in MiB, and its status.
peak() {
    status=0
    /usr/bin/time -f '%M' -o peak.txt "$@" > /dev/null 2> err.txt || status=$?
    echo "$(awk '{ printf "%.1f", $1 / 1024 }' peak.txt) MiB, status $status"
}

make_input "$size" big.c
rm -f new.i
renamed=$(peak "$orv" -E -P big.c -o new.i)
out_size=$(wc -c < new.i)
echo old > held.i && ln -f held.i other-name.i
in_place=$(peak "$orv" -E -P big.c -o held.i)
rm -f new.i held.i other-name.i
echo "-E -P output of $((out_size / 1048576)) MiB, peak memory of the run:"
echo "  to a new name (rename)      $renamed"
echo "  over a hard link (in place) $in_place"
echo "$renamed $in_place" | awk '{ d = $5 - $1; printf "  difference %.1f MiB (goal <= 64) %s\n", d, d <= 64 ? "ok" : "over" }'

make_input 199 mid.c
echo old > held.i && ln -f held.i other-name.i
limited() {
    (ulimit -v 256000; "$orv" -E -P mid.c -o "$1" 2> err.txt) && echo "status 0" ||
        echo "status $?: $(head -c 200 err.txt)"
}
echo "199 MiB output under ulimit -v 250 MiB:"
echo "  in place     $(limited held.i)"
echo "  to a new name $(limited new.i)"
