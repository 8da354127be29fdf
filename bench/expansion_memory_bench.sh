#!/bin/sh
# Peak memory and CPU time of `orv++ -E` against `clang -E` on deep macro
# expansions, at -ftrack-macro-expansion=1 and 2, each at two sizes so that
# the growth per doubling shows (see expansion_memory_bench.py): lines of
# deeply nested function-like invocations and a long chain of object-like
# macros.
# Goal: peak memory grows linearly and stays at most clang's.
#
# usage: bench/expansion_memory_bench.sh [BUILD-DIRECTORY [PAIRS
#                                          [WORK-DIRECTORY]]]
#        (defaults: build, 3 pairs of runs, BUILD-DIRECTORY/expansion_memory)
# Needs a built tree, python3 and clang; downloads nothing.
set -eu
. "$(dirname "$0")/bench_env.sh"
pairs=${2:-3}
work=${3:-$build/expansion_memory}
against_clang expansion_memory_bench "$work"
exec python3 "$here/expansion_memory_bench.py" "$orv" "$work" "$pairs"
