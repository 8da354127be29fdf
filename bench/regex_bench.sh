#!/bin/sh
# Times this engine's regexec against the host C library's on four patterns
# over subjects of 1 KB, 64 KB and 1 MB and prints both and their ratio.
#
# usage: bench/regex_bench.sh [BUILD-DIRECTORY]   (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
ninja -C "$build" regex_bench >/dev/null
"$build/bench/regex_bench"
