#!/bin/sh
# Builds the fuzz targets as a fuzzing cluster (OSS-Fuzz, ClusterFuzzLite)
# builds a project: with the compilers and flags it gives ($CC, $CXX,
# $CFLAGS, $CXXFLAGS, the sanitizers and libFuzzer's coverage among them),
# linked with its engine ($LIB_FUZZING_ENGINE), in $WORK, else in a scratch
# directory of $TMPDIR (else /tmp) removed when the script ends. Writes into
# $OUT each target NAME_fuzz, which needs no other file to run, and beside
# it the seed corpus NAME_fuzz_seed_corpus.zip (the kept corpus), the
# dictionary NAME_fuzz.dict and the options NAME_fuzz.options where the
# target has them. A failed step shows the end of its log.
#
#   CC=clang CXX=clang++ CFLAGS=... CXXFLAGS=... LIB_FUZZING_ENGINE=... \
#     OUT=DIR tests/fuzz/cluster_build.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
: "${CC:?}" "${CXX:?}" "${LIB_FUZZING_ENGINE:?}" "${OUT:?}"
mkdir -p "$OUT"
if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/orv-cluster-build.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
fi
build=$work/orv
jobs=${JOBS:-$(nproc)}

# Runs a step with its output in the log $1; a failure shows the log's end.
step() {
  log=$work/$1
  shift
  "$@" >"$log" 2>&1 || {
    status=$?
    tail -40 "$log"
    echo "$(basename "$0"): failed (status $status): $*"
    return "$status"
  }
}

# The cluster's flags instead of the fuzz build's own; no optimisation
# level of the project's build types besides them.
step cmake.log cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Cluster \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" \
  -DORV_FUZZ=ON -DORV_FUZZ_FLAGS= -DORV_FUZZ_ENGINE="$LIB_FUZZING_ENGINE"
step build.log cmake --build "$build" -j"$jobs" --target orv_fuzz_targets

for target in "$build"/tests/fuzz/*_fuzz; do
  stem=$(basename "$target")
  name=${stem%_fuzz}
  cp "$target" "$OUT/$stem"
  if [ -d "$here/corpus/$name" ]; then
    rm -f "$OUT/${stem}_seed_corpus.zip"
    python3 -c 'import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(sys.argv[2])):
        z.write(os.path.join(sys.argv[2], name), name)' "$OUT/${stem}_seed_corpus.zip" "$here/corpus/$name"
  fi
  for dict in "$build/tests/fuzz/dict/$name.dict" "$here/dict/$name.dict"; do
    [ -f "$dict" ] && cp "$dict" "$OUT/$stem.dict" && break
  done
  [ -f "$here/options/$name.options" ] && cp "$here/options/$name.options" "$OUT/$stem.options"
done
echo "$(ls "$build"/tests/fuzz/*_fuzz | wc -l) targets written to $OUT"
