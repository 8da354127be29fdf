# Sourced by the benchmark scripts after "set -eu": runs the script again in a
# clean environment (only PATH and LC_ALL=C), then sets here (bench/), root
# (the checkout), build (the first argument, default build/) and orv (the
# staged driver). "against_clang NAME WORK" checks that the driver is built
# and clang is on PATH, makes WORK and sets the staged tree and WORK as
# TMPDIR for the runs that compare the two. "run_series NAME PAIRS ARGS..."
# runs NAME_bench.py for a script whose arguments ARGS are
# [BUILD-DIRECTORY [PAIRS [WORK-DIRECTORY [MORE...]]]] (PAIRS defaults to the
# given one, WORK-DIRECTORY to BUILD-DIRECTORY/NAME), handing it the driver,
# the work directory, the pairs and MORE. "scratch_driver NAME" checks that
# the driver and /usr/bin/time are there and makes work, a fresh directory
# removed when the script ends.
if [ -z "${ORV_BENCH_ENV:-}" ]; then
    exec env -i ORV_BENCH_ENV=1 PATH="$PATH" LC_ALL=C sh "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
orv=$build/stage/bin/orv++
against_clang() {
    [ -x "$orv" ] || { echo "$1: no driver at $orv; build first" >&2; exit 1; }
    command -v clang > /dev/null || { echo "$1: clang is not on PATH" >&2; exit 1; }
    mkdir -p "$2"
    MOXDIR=$build/stage
    TMPDIR=$2
    export MOXDIR TMPDIR
}
scratch_driver() {
    [ -x "$orv" ] || { echo "$1: no driver at $orv; build first" >&2; exit 1; }
    [ -x /usr/bin/time ] || { echo "$1: /usr/bin/time is missing (package time)" >&2; exit 1; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
}
run_series() {
    series=$1
    pairs=${4:-$2}
    work=${5:-$build/$series}
    shift 2
    [ $# -gt 3 ] && shift 3 || set --
    against_clang "${series}_bench" "$work"
    exec python3 "$here/${series}_bench.py" "$orv" "$work" "$pairs" "$@"
}
