#!/bin/sh
# Resolves 1,000,000 locations in line tables of 1,000 and 100,000 file maps
# and prints the time per resolution of each.
#
# usage: bench/linemap_bench.sh [BUILD-DIRECTORY]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
ninja -C "$build" linemap_bench >/dev/null
"$build/bench/linemap_bench"
