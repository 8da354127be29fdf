#!/bin/sh
# Demangles the dynamic symbols of the largest C++ libraries on this machine
# (read with nm -D now, never kept) and prints names per second and peak memory.
#
# usage: bench/demangle_bench.sh [BUILD-DIRECTORY]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
ninja -C "$build" demangle_bench >/dev/null
libraries=$(ldconfig -p | awk '/(libstdc\+\+|libLLVM|libclang-cpp)[^ ]*\.so/ { print $NF }' |
                xargs ls -S 2>/dev/null | head -3)
nm -D --defined-only $libraries 2>/dev/null | awk '$3 ~ /^_Z/ { sub(/@.*/, "", $3); print $3 }' |
    "$build/bench/demangle_bench"
