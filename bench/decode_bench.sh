#!/bin/sh
# Decoding time per argument for command lines of 1,000 and 100,000 arguments
# read from response files. Decoding is linear: both figures should be of the
# same order of magnitude.
#
# usage: bench/decode_bench.sh [BUILD-DIRECTORY]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ninja -C "$build" decode_bench >/dev/null

# A mix of driver options, options of the compilers proper with and without
# arguments, negative forms, enumerated and integer arguments, and inputs.
make_response_file() {
    awk -v n="$1" 'BEGIN {
        split("-c -O2 -Wall -fno-exceptions -I include -DNAME=1 file.cpp -m32 -m64 " \
              "-fdiagnostics-color=always --param max-inline-insns-auto=10 " \
              "-Walloc-size-larger-than=2MiB -fsanitize=address -o out.o -fPIC -g3 " \
              "-std=c++17 -Wno-unused-parameter -x c++ -MF deps.d -lm", words, " ")
        count = 0; for (w in words) count++
        for (i = 0; i < n; i++) print words[i % count + 1]
    }' > "$2"
}

for n in 1000 100000; do
    make_response_file "$n" "$work/args.$n"
    printf '%7d: ' "$n"
    "$build/bench/decode_bench" "@$work/args.$n"
done
