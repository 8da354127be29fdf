# CPU time and peak memory of `orv++ -E` against `clang -E` by input size: C
# generated in the shape of ordinary code (many small functions, four macro
# calls each) at 1, 4, 16 and 64 MB, large real C files (those named after
# PAIRS, else Duktape's amalgamation from Debian's duktape-dev, skipped when
# absent), 1,000,000
# object-like macro definitions followed by 100,000 lines that use three of
# them each, and the Boost preprocessor filter of bench/boost_pp_mod.pp
# (skipped when the Boost headers are absent), each at
# -ftrack-macro-expansion=0, 1 and 2. Run by size_series_bench.sh.
#
# Both programs get the same flags (those of real_code_bench.py for the real
# file); clang has no -ftrack-macro-expansion (it always tracks) and runs
# without it. The runs are paired and interleaved, orv++ then clang, after one
# warm-up of each, so that a drift of the machine's speed touches both
# sides of a pair alike. CPU time is user + system of the whole process tree
# (the driver and its compiler proper); peak memory is that of the largest
# process. Printed per input and level: the medians of each program and the
# medians of the pairs' ratios orv++ / clang; for the generated sizes also
# each program's growth per doubling of the input from the size before.
#
# usage: python3 size_series_bench.py ORV++ WORK PAIRS [REAL-C-FILE...]
import math
import os
import random
import statistics
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_code_bench  # noqa: E402

MACROS = """#define MAX(a, b) ((a) > (b) ? (a) : (b))
#define SQ(x) ((x) * (x))
#define LIMIT 1000
#define CAT_(a, b) a##b
#define CAT(a, b) CAT_(a, b)
"""
FUNCTION = """static int f{i}(int a, int b)
{{
    int c = MAX(a, b) + SQ({j});
    if (c > LIMIT)
        return c - a * {j};
    for (int k = 0; k < b; ++k)
        c += CAT(g, {j})(k) ^ 0x{i:x};
    return b * 2 + {i};
}}
"""
# Functions per size: 300,000 make about 64 MB.
SIZES = ((1, 4700), (4, 18800), (16, 75000), (64, 300000))


def generate(work, megabytes, functions):
    path = os.path.join(work, "generated_%dmb.c" % megabytes)
    if not os.path.exists(path):
        with open(path + ".tmp", "w") as f:
            f.write(MACROS)
            for i in range(functions):
                f.write(FUNCTION.format(i=i, j=i % 97))
        os.rename(path + ".tmp", path)
    return path


def generate_definitions(work):
    """1,000,000 #defines, then 100,000 lines using three of them each,
    chosen at random (always the same)."""
    path = os.path.join(work, "million_defines.c")
    if not os.path.exists(path):
        pick = random.Random(1)
        with open(path + ".tmp", "w") as f:
            for i in range(1000000):
                f.write("#define M%d (%d + 1)\n" % (i, i))
            for k in range(100000):
                a, b, c = (pick.randrange(1000000) for _ in range(3))
                f.write("int v%d = M%d + M%d * M%d;\n" % (k, a, b, c))
        os.rename(path + ".tmp", path)
    return path


def compare(label, orv, flags, work, pairs, before=None, factor=1):
    """Prints the medians per tracking level and returns them; with BEFORE,
    the medians of the input FACTOR times smaller, also the growth."""
    output = os.path.join(work, "out.i")
    medians = {}
    for level in (0, 1, 2):
        tracking = ["-ftrack-macro-expansion=%d" % level]
        runs = {"orv++": [], "clang": []}
        for n in range(pairs + 1):
            for program, command in (("orv++", [orv] + tracking), ("clang", ["clang"])):
                result = real_code_bench.measure(command + ["-E"] + flags + ["-o", "-"], output)
                if result is None:
                    return None
                if n > 0:
                    runs[program].append(result)
        cpu = {p: statistics.median(r[0] for r in runs[p]) for p in runs}
        peak = {p: statistics.median(r[1] for r in runs[p]) / 1024 for p in runs}
        cpu_ratio = statistics.median(o[0] / c[0] for o, c in zip(runs["orv++"], runs["clang"]))
        peak_ratio = statistics.median(o[1] / c[1] for o, c in zip(runs["orv++"], runs["clang"]))
        growth = ""
        if before is not None and level in before:
            # The size grew by FACTOR: the growth per doubling is the
            # log2(FACTOR)-th root of the time's growth.
            doublings = math.log2(factor)
            growth = "  growth per doubling %.2f / %.2f" % tuple(
                (cpu[p] / before[level][p]) ** (1 / doublings) for p in ("orv++", "clang"))
        medians[level] = cpu
        print("  %-30s track %d  cpu %7.3f / %7.3f s = %.2f  peak %6.1f / %6.1f MiB = %.2f%s" %
              (label, level, cpu["orv++"], cpu["clang"], cpu_ratio, peak["orv++"], peak["clang"],
               peak_ratio, growth))
    return medians


def main():
    orv, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(work, exist_ok=True)
    print("medians of %d interleaved pairs; CPU = user + system of the process tree, "
          "peak = largest process; orv++ / clang" % pairs)
    before, smaller = None, 1
    for megabytes, functions in SIZES:
        source = generate(work, megabytes, functions)
        before = compare("generated C, %d MB" % megabytes, orv, ["-x", "c", source], work, pairs,
                         before, megabytes / smaller)
        smaller = megabytes
    for source in sys.argv[4:] or [real_code_bench.SINGLE_SOURCE]:
        if not os.path.isfile(source):
            print("skipped %s: absent (apt-get install duktape-dev)" % source)
            continue
        predefined = os.path.join(work, "c.predef.h")
        if not os.path.exists(predefined):
            real_code_bench.write_predefined(predefined, False)
        flags = (real_code_bench.language_flags(False) + real_code_bench.include_flags(False) +
                 ["-include", predefined, os.path.abspath(source)])
        compare(os.path.basename(source), orv, flags, work, pairs)
    source = generate_definitions(work)
    compare("1,000,000 #defines", orv, ["-x", "c", source], work, pairs)
    if os.path.isdir("/usr/include/boost/preprocessor"):
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "boost_pp_mod.pp")
        compare(os.path.basename(source), orv,
                real_code_bench.language_flags(True) + ["-I", "/usr/include", source], work, pairs)
    else:
        print("skipped boost_pp_mod.pp: no Boost headers (apt-get install libboost-dev)")


main()
