#!/bin/sh
# Runs cluster_build.sh as the README shows it (no $WORK: the build is made
# in a scratch directory that the script removes), with the compiler's own
# libFuzzer, into WORK_DIR/out (unoptimised, with AddressSanitizer: the
# check needs the build to work, not to be fast), then checks that every
# target it wrote starts and replays its seed corpus from that directory
# alone, the build gone (the options file's flags and the dictionary given,
# as a cluster gives them), each with an empty TMPDIR of its own that must
# be empty when the replay has ended: a target removes its scratch
# directory before a normal end.
#
#   tests/fuzz/cluster_check.sh WORK_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
work=$(cd "$1" && pwd)
rm -rf "$work/out" "$work/replay"
export CC=clang CXX=clang++
export CFLAGS="-O0 -fsanitize=address,fuzzer-no-link"
export CXXFLAGS="$CFLAGS -stdlib=libc++"
export LIB_FUZZING_ENGINE="-fsanitize=fuzzer $(clang++ -print-file-name=libstdc++.so.6)"
export OUT="$work/out"
unset WORK
if ! "$here/cluster_build.sh"; then
  echo "the cluster build failed"
  exit 1
fi
failed=0
count=0
for target in "$OUT"/*_fuzz; do
  stem=$(basename "$target")
  count=$((count + 1))
  dir=$work/replay/$stem
  mkdir -p "$dir/corpus" "$dir/tmp"
  if [ ! -f "$OUT/${stem}_seed_corpus.zip" ]; then
    echo "$stem: no seed corpus"
    failed=1
    continue
  fi
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    "$OUT/${stem}_seed_corpus.zip" "$dir/corpus"
  flags=
  [ -f "$OUT/$stem.options" ] &&
    flags=$(sed -n '/^\[libfuzzer\]/,/^\[/{/^[a-z_]* *= */{s/ *= */=/;s/^/-/;p}}' "$OUT/$stem.options")
  set -- -runs=0 $flags
  [ -f "$OUT/$stem.dict" ] && set -- "$@" "-dict=$OUT/$stem.dict"
  if ! (cd "$dir" && TMPDIR=$dir/tmp "$target" "$@" corpus >log 2>&1) ||
     ! grep -q '^Done [0-9]* runs\|INITED' "$dir/log"; then
    echo "$stem: does not replay its seed corpus"; tail -20 "$dir/log"
    failed=1
  elif [ -n "$(ls -A "$dir/tmp")" ]; then
    echo "$stem: left files in its TMPDIR"; ls -A "$dir/tmp"
    failed=1
  fi
done
echo "cluster build: $count targets replayed their seed corpora, failures: $failed"
exit $failed
