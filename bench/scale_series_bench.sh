#!/bin/sh
# Preprocessing CPU time of `orv++ -E` against `clang -E` as one dimension of
# a build doubles: headers with include guards (also -M), #pragma once
# headers of equal size and time, #import, -I directories (beside a floor,
# bench/lookup_floor.c, that only looks the names up), #warning lines
# (alone and spread over a large file), #define lines (also -dM), failed
# #if groups, one line of 1 to 32 MB, built-in macros per line, #line
# names (alone, and with line markers), comments kept under -C and pastes
# per expansion, with peak memory, and #warning lines under
# -fdiagnostics-format=json beside clang's text; see scale_series_bench.py.
# Goal: at every size at most clang's CPU time, and each doubling of the work
# at most 2.2 times the time.
#
# usage: bench/scale_series_bench.sh [BUILD-DIRECTORY [PAIRS [WORK-DIRECTORY
#                                     [SERIES...]]]]
#        (defaults: build, 3 pairs of runs, BUILD-DIRECTORY/scale_series, all
#        of guards once import dirs warnings spread defines skipped longline
#        builtins linenames linemarkers comments pastes json). The generated
#        inputs (about 1.4 GB with the largest #define series) stay in
#        WORK-DIRECTORY for later runs.
# Needs a built tree, python3 and clang; downloads nothing.
set -eu
. "$(dirname "$0")/bench_env.sh"
run_series scale_series 3 "$@"
