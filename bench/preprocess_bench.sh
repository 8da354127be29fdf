#!/bin/sh
# Preprocessing speed and memory of `orv++ -E` against `clang -E` (only a
# speed reference) on the same generated translation unit of about 5 MB:
# 200 headers with include guards, each included twice, function-like and
# object-like macros with arguments, nested conditionals and long lines.
# Prints, for each, the best wall time of RUNS runs, the rate in MB/s of
# input and the peak memory (from /usr/bin/time), then the ratios; and the
# same for orv++ without macro-expansion locations
# (-ftrack-macro-expansion=0), which the line table otherwise keeps for every
# token of every expansion.
# Goal: at least as fast as clang -E; peak memory under 4x the input size.
#
# usage: bench/preprocess_bench.sh [BUILD-DIRECTORY [RUNS]]
#        (defaults: build, 5 runs of each command)
# Needs a built tree, python3, /usr/bin/time (Debian package "time") and
# clang on PATH.
set -eu
. "$(dirname "$0")/bench_env.sh"
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "preprocess_bench: /usr/bin/time is missing (package time)" >&2; exit 1; }
against_clang preprocess_bench "$work"
cd "$work"

python3 - <<'GENERATE'
import os
os.mkdir("inc")
headers = 200
for h in range(headers):
    lines = ["#ifndef HEADER_%d_H" % h, "#define HEADER_%d_H" % h,
             "#define MAX_%d(a, b) ((a) > (b) ? (a) : (b))" % h,
             "#define PAIR_%d(x, y) { x, MAX_%d(x, y) }" % (h, h),
             "#define LIMIT_%d %d" % (h, h * 7)]
    for i in range(64):
        lines.append("#if LIMIT_%d > %d" % (h, i * 11))
        lines.append("static const int table_%d_%d[] = {%s};" % (
            h, i, ", ".join("PAIR_%d(%d, LIMIT_%d)" % (h, k, h) for k in range(12))))
        lines.append("#else")
        lines.append("static int value_%d_%d = MAX_%d(%d, LIMIT_%d) + %d;" % (h, i, h, i, h, i))
        lines.append("#endif")
    lines.append("#endif")
    with open("inc/header_%d.h" % h, "w") as f:
        f.write("\n".join(lines) + "\n")
with open("main.cpp", "w") as f:
    for rep in range(2):
        for h in range(headers):
            f.write('#include "header_%d.h"\n' % h)
    f.write("int main() { return 0; }\n")
GENERATE
bytes=$(cat main.cpp inc/*.h | wc -c)
# Each header is read once; the second inclusion stops at its guard.

best() {  # best wall time in nanoseconds of RUNS runs of the command
    best_ns=
    i=0
    while [ "$i" -lt "$runs" ]; do
        start=$(date +%s%N)
        "$@" > out.i 2> err.txt || { echo "preprocess_bench: $* failed:" >&2; cat err.txt >&2; exit 1; }
        end=$(date +%s%N)
        ns=$((end - start))
        if [ -z "$best_ns" ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
        i=$((i + 1))
    done
    echo "$best_ns"
}
peak() {  # peak resident memory in KiB, of the command and its children
    /usr/bin/time -f %M -o peak.txt "$@" > /dev/null 2>&1
    cat peak.txt
}

orv_ns=$(best "$orv" -E -Iinc main.cpp)
clang_ns=$(best clang -E -Iinc main.cpp)
untracked_ns=$(best "$orv" -E -Iinc -ftrack-macro-expansion=0 main.cpp)
orv_kib=$(peak "$orv" -E -Iinc main.cpp)
clang_kib=$(peak clang -E -Iinc main.cpp)
untracked_kib=$(peak "$orv" -E -Iinc -ftrack-macro-expansion=0 main.cpp)
awk -v bytes="$bytes" -v o="$orv_ns" -v c="$clang_ns" -v om="$orv_kib" -v cm="$clang_kib" \
    -v u="$untracked_ns" -v um="$untracked_kib" 'BEGIN {
    mb = bytes / 1e6
    printf "input: %.2f MB in %d files\n", mb, 201
    printf "orv++ -E: %8.1f ms  %7.1f MB/s  peak %6.1f MiB\n", o / 1e6, mb / (o / 1e9), om / 1024
    printf "clang -E: %8.1f ms  %7.1f MB/s  peak %6.1f MiB\n", c / 1e6, mb / (c / 1e9), cm / 1024
    printf "speed ratio (clang time / orv++ time, goal >= 1): %.2f\n", c / o
    printf "peak memory / input size (goal < 4): %.2f\n", om * 1024 / bytes
    printf "orv++ -E -ftrack-macro-expansion=0: %8.1f ms  %7.1f MB/s  peak %6.1f MiB (%.2f x input)\n",
           u / 1e6, mb / (u / 1e9), um / 1024, um * 1024 / bytes
}'
