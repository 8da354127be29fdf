#!/bin/sh
# Times "(a|b)*c" on subjects of 1 KB to 1 MB and prints the time per KB.
#
# usage: bench/regex_bench.sh [BUILD-DIRECTORY]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
ninja -C "$build" regex_bench >/dev/null
"$build/bench/regex_bench"
