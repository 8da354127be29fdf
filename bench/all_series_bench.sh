#!/bin/sh
# Every series of `orv++ -E` against `clang -E` in one run: the scale series
# (headers with include guards, once-only headers, #import, -I directories,
# warnings, definitions, failed #if groups, one long line, built-in macros,
# #line names, pastes; growth per doubling, peak memory) and then the size
# series (generated C by size with growth per doubling, a large real C file,
# a million definitions, the Boost filter; each at every tracking level).
# Prints per row the medians of both programs and the median of the pairs'
# ratios orv++ / clang.
#
# usage: bench/all_series_bench.sh [BUILD-DIRECTORY [PAIRS]]
#        (defaults: build, the pairs each series script takes by default).
# Needs what scale_series_bench.sh and size_series_bench.sh need.
set -eu
. "$(dirname "$0")/bench_env.sh"
echo "== scale series"
sh "$here/scale_series_bench.sh" "$build" ${2:+"$2"}
echo "== size series"
sh "$here/size_series_bench.sh" "$build" ${2:+"$2"}
