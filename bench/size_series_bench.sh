#!/bin/sh
# Preprocessing CPU time and peak memory of `orv++ -E` against `clang -E` by
# input size (generated C of 1, 4, 16 and 64 MB), on a large real single C
# file, on a million macro definitions and on the Boost preprocessor filter,
# at each -ftrack-macro-expansion level (see size_series_bench.py).
# Goal: at most clang's CPU time (0.8 of it on the real file) and half its
# peak memory.
#
# usage: bench/size_series_bench.sh [BUILD-DIRECTORY [PAIRS [WORK-DIRECTORY
#                                     [REAL-C-FILE...]]]]
#        (defaults: build, 5 pairs of runs, BUILD-DIRECTORY/size_series,
#        Duktape's duktape.c). SQLite's amalgamation is made from Debian's
#        source package (with deb-src lines): apt-get source sqlite3, then
#        ./configure CC=clang --disable-tcl && make sqlite3.c in its tree.
# Needs a built tree, python3 and clang; downloads nothing.
set -eu
. "$(dirname "$0")/bench_env.sh"
run_series size_series 5 "$@"
