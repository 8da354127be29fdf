#!/bin/sh
# Preprocessing speed and memory of `orv++ -E` against `clang -E` on real
# code (see real_code_bench.py): the C library headers, the libc++ headers
# under -std=c++20, the project's own largest sources, two Boost preprocessor
# metaprograms and a large single source (Duktape's amalgamation, from
# Debian's duktape-dev; skipped when absent), under the same flags for both.
# Prints per input MB/s, CPU time and peak memory of each and the ratios.
# Goal: orv++ takes at most clang's CPU time and peak memory.
# The generated units stay in WORK-DIRECTORY for later runs and profiles. To
# see where the reader's time goes, run the compiler proper that
# `orv++ -### -E ...` prints under valgrind --tool=callgrind; valgrind reads
# only the symbol table of a copy stripped of its debugging sections
# (strip -g), which still names every function.
#
# usage: bench/real_code_bench.sh [BUILD-DIRECTORY [RUNS [WORK-DIRECTORY]]]
#        (defaults: build, 3 runs of each command, BUILD-DIRECTORY/real_code)
# Needs a built tree, python3, clang and dpkg-query (the list of the C
# library's headers); downloads nothing.
set -eu
. "$(dirname "$0")/bench_env.sh"
runs=${2:-3}
work=${3:-$build/real_code}
against_clang real_code_bench "$work"
exec python3 "$here/real_code_bench.py" "$root" "$orv" "$work" "$runs"
