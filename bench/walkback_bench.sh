#!/bin/sh
# Resolves 1,000,000 addresses in a PE32 image of 4,000 functions (each with
# an inlined call) made with the LLVM tools, prints the image's load time and
# the lookups per second, and compares the rate with llvm-symbolizer's on
# 20,000 of the same addresses.
#
# usage: bench/walkback_bench.sh [BUILD-DIRECTORY]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
tools=/usr/lib/llvm-14/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ninja -C "$build" walkback_bench >/dev/null

# Eight sources of 500 functions each.
python3 - "$work" <<'PY'
import sys
for unit in range(8):
    with open("%s/unit%d.c" % (sys.argv[1], unit), "w") as f:
        f.write("extern volatile int sink;\n")
        for i in range(unit * 500, unit * 500 + 500):
            f.write("__attribute__((always_inline)) static inline int scale_%d(int x)\n"
                    "{\n    sink = x;\n    return x * %d;\n}\n\n" % (i, i))
            f.write("int function_%d(int x)\n{\n    int t = scale_%d(x) + 1;\n"
                    "    sink = t;\n    return t ^ %d;\n}\n\n" % (i, i, i))
    with open("%s/start.c" % sys.argv[1], "w") as f:
        f.write("volatile int sink;\nint start(void) { return sink; }\n")
PY
for source in "$work"/*.c; do
    "$tools/clang" --target=i686-w64-mingw32 -g -gdwarf-4 -O2 -ffreestanding -fno-builtin \
        -c "$source" -o "$source.o"
done
"$tools/ld.lld" -m i386pe --entry=start -o "$work/image.exe" "$work"/*.o

"$build/bench/walkback_bench" "$work/image.exe" "$work/addresses" | tee "$work/ours"
start=$(date +%s.%N)
"$tools/llvm-symbolizer" --obj="$work/image.exe" --functions=short --no-demangle --inlining \
    <"$work/addresses" >/dev/null
end=$(date +%s.%N)
awk -v ours="$(sed 's/.*: \([0-9]*\) lookups per second.*/\1/' "$work/ours")" \
    -v start="$start" -v end="$end" 'BEGIN {
        peer = 20000 / (end - start)
        printf "llvm-symbolizer: %.0f lookups per second; ratio %.1f\n", peer, ours / peer
    }'
