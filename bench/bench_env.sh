# Sourced by the benchmark scripts after "set -eu": runs the script again in a
# clean environment (only PATH and LC_ALL=C), then sets here (bench/), root
# (the checkout), build (the first argument, default build/) and orv (the
# staged driver).
if [ -z "${ORV_BENCH_ENV:-}" ]; then
    exec env -i ORV_BENCH_ENV=1 PATH="$PATH" LC_ALL=C sh "$0" "$@"
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build}" && pwd)
orv=$build/stage/bin/orv++
