# Peak memory and CPU time of `orv++ -E` against `clang -E` on deep macro
# expansions: 9 lines of 4,000 nested calls of `#define P(x) x` (and of
# `#define P(x) (x)`, whose result grows with the depth), and a chain of
# 200,000 object-like macros (`#define Mi M(i-1)`), each also at half the
# size, at -ftrack-macro-expansion=1 and 2. Run by
# expansion_memory_bench.sh.
#
# The runs are paired and interleaved, orv++ then clang, after one warm-up of
# each (see size_series_bench.py). Printed per input and level: the medians of
# each program, the medians of the pairs' ratios orv++ / clang, and orv++'s
# growth from the half size to the full one (2.00 is linear). A clang run
# that fails (its stack overflows on some deep nests) is shown as such, and
# orv++ is then measured alone.
#
# usage: python3 expansion_memory_bench.py ORV++ WORK PAIRS
import os
import statistics
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import real_code_bench  # noqa: E402


def nest(work, body, depth, lines):
    path = os.path.join(work, "nest_%s_%d.c" % ("paren" if "(" in body else "plain", depth))
    with open(path, "w") as f:
        f.write("#define P(x) %s\n" % body)
        f.write(("P(" * depth + "1" + ")" * depth + "\n") * lines)
    return path


def chain(work, levels):
    path = os.path.join(work, "chain_%d.c" % levels)
    if not os.path.exists(path):
        with open(path + ".tmp", "w") as f:
            f.write("#define M0 0\n")
            for i in range(1, levels + 1):
                f.write("#define M%d M%d\n" % (i, i - 1))
            f.write("M%d\n" % levels)
        os.rename(path + ".tmp", path)
    return path


def paired_runs(orv_command, clang_command, output, pairs):
    """The PAIRS interleaved runs of each after a warm-up; clang's are None
    when it fails, orv++'s when it fails."""
    runs = {"orv++": [], "clang": []}
    for n in range(pairs + 1):
        for program, command in (("orv++", orv_command), ("clang", clang_command)):
            if runs[program] is None:
                continue
            result = real_code_bench.measure(command, output)
            if result is None:
                runs[program] = None
            elif n > 0:
                runs[program].append(result)
        if runs["orv++"] is None:
            break
    return runs["orv++"], runs["clang"]


def compare(label, orv, sources, work, pairs):
    output = os.path.join(work, "out.i")
    for level in (1, 2):
        peaks = []
        for size, source in sources:
            orv_command = [orv, "-ftrack-macro-expansion=%d" % level, "-E", "-P", source,
                           "-o", "-"]
            clang_command = ["clang", "-E", "-P", source, "-o", "-"]
            orv_runs, clang_runs = paired_runs(orv_command, clang_command, output, pairs)
            if orv_runs is None:
                return
            cpu = statistics.median(r[0] for r in orv_runs)
            peak = statistics.median(r[1] for r in orv_runs) / 1024
            peaks.append(peak)
            line = "  %-34s track %d  cpu %7.3f" % ("%s, %s" % (label, size), level, cpu)
            if clang_runs is None:
                line += " / (clang failed)  peak %6.1f MiB" % peak
            else:
                clang_cpu = statistics.median(r[0] for r in clang_runs)
                clang_peak = statistics.median(r[1] for r in clang_runs) / 1024
                cpu_ratio = statistics.median(o[0] / c[0] for o, c in zip(orv_runs, clang_runs))
                peak_ratio = statistics.median(o[1] / c[1] for o, c in zip(orv_runs, clang_runs))
                line += " / %7.3f s = %.2f  peak %6.1f / %6.1f MiB = %.2f" % (
                    clang_cpu, cpu_ratio, peak, clang_peak, peak_ratio)
            print(line)
        print("  %-34s track %d  peak growth per doubling %.2f" % (label, level,
                                                                  peaks[1] / peaks[0]))


def main():
    orv, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(work, exist_ok=True)
    print("medians of %d runs each; CPU = user + system of the process tree, "
          "peak = largest process; orv++ / clang" % pairs)
    for body in ("x", "(x)"):
        compare("9 lines of P(...), P(x) %s" % body, orv,
                [("depth %d" % depth, nest(work, body, depth, 9)) for depth in (2000, 4000)],
                work, pairs)
    compare("object-like chain", orv,
            [("%d levels" % levels, chain(work, levels)) for levels in (100000, 200000)],
            work, pairs)


main()
