# CPU time of `orv++ -E` against `clang -E` as one dimension of a build grows
# by doubling, the others held: headers with include guards, each included
# once (also under -M); once-only headers (#pragma once) of equal size
# written in the same second; headers brought in by #import; -I directories
# with the headers in the last one; #warning lines (carets on, as by
# default), alone and spread over a large file; #define lines followed by
# uses (also under -dM); failed conditional groups; one line of 1 to 32 MB
# (a generated table); lines of __COUNTER__, __LINE__ and a macro using
# them; #line directives naming distinct files, alone and taking turns with
# line markers; lines of comments kept under -C; pastes in one expansion.
# Some series give orv++ flags of its own (ORV_ONLY): #warning lines under
# -fdiagnostics-format=json, beside clang's text diagnostics of the same
# file. Run by scale_series_bench.sh.
#
# Both programs get the same flags and write their output and diagnostics to
# files. The runs are paired and interleaved, orv++ then clang, after one
# warm-up of each, so that a drift of the machine's speed touches both sides
# of a pair alike. CPU time is user + system of the whole process tree (the
# driver and its compiler proper). Printed per series and size: the medians
# of each program, the median of the pairs' ratios orv++ / clang, and for
# each program the growth of its median from the size before (the work
# doubles, so a linear cost grows 2x); then the medians of the peak memory
# (the largest process, from /usr/bin/time as real_code_bench.py takes it)
# and the median of the pairs' ratios. The -I directories series also times
# a floor, lookup_floor.c built with clang: the same look-ups of the names
# and nothing else, which shows what the kernel's look-up itself costs.
#
# usage: python3 scale_series_bench.py ORV++ WORK PAIRS [SERIES...]
#        (SERIES: guards once import dirs warnings spread defines skipped
#        longline builtins linenames linemarkers comments pastes json; all
#        by default)
import os
import random
import statistics
import subprocess
import sys

# Every generated header and source gets this modification time, so that
# the once-only headers of equal size also share their second.
FIXED_TIME = 1767225600  # 2026-01-01 00:00:00 UTC


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    os.utime(path, (FIXED_TIME, FIXED_TIME))


def made(path):
    """True when PATH was generated completely before (its mark exists)."""
    return os.path.exists(path + ".done")


def mark(path):
    write(path + ".done", "")


def generated(work, name, text):
    """The file NAME in WORK, generated once as TEXT() gives it; its path."""
    path = os.path.join(work, name)
    if not made(path):
        write(path, text())
        mark(path)
    return path


def header_set(work, name, count, text):
    """COUNT headers NAME/hNNNNNN.h of equal size (TEXT formatted with i),
    generated once into WORK; the directory."""
    directory = os.path.join(work, name)
    if not made(directory):
        os.makedirs(directory, exist_ok=True)
        for i in range(count):
            write(os.path.join(directory, "h%06d.h" % i), text.format(i=i))
        mark(directory)
    return directory


def including_source(work, name, count, directive, prefix):
    return generated(work, name, lambda: "".join('%s "%s/h%06d.h"\n' % (directive, prefix, i)
                                                 for i in range(count)))


def guards(work, n):
    header_set(work, "guards", 60000, "#ifndef H{i:06d}\n#define H{i:06d}\nint g{i:06d};\n#endif\n")
    return ["-x", "c", including_source(work, "guards_%d.c" % n, n, "#include", "guards")]


def once(work, n):
    header_set(work, "once", 2000, "#pragma once\nstatic int o{i:06d};\n")
    return ["-x", "c", including_source(work, "once_%d.c" % n, n, "#include", "once")]


def imports(work, n):
    header_set(work, "import", 2000, "static int m{i:06d};\n")
    return ["-x", "c", "-Wno-deprecated",
            including_source(work, "import_%d.c" % n, n, "#import", "import")]


def dirs_base(work, n):
    return os.path.join(work, "dirs_%d" % n)


def dirs(work, n):
    """N -I directories, 1,000 headers found in the last."""
    base = dirs_base(work, n)
    if not made(base):
        for d in range(n):
            os.makedirs(os.path.join(base, "d%d" % d), exist_ok=True)
        for i in range(1000):
            write(os.path.join(base, "d%d" % (n - 1), "m%d.h" % i), "int m%d;\n" % i)
        write(base + ".c", "".join("#include <m%d.h>\n" % i for i in range(1000)))
        mark(base)
    return ["-x", "c"] + ["-I%s/d%d" % (base, d) for d in range(n)] + [base + ".c"]


def warnings(work, n):
    return ["-x", "c", generated(work, "warnings_%d.c" % n,
                                 lambda: "".join("#warning w%d\n" % i for i in range(n)))]


def spread(work, n):
    """N #warning lines spread evenly over N * 2,350 bytes of C."""
    def text():
        lines = []
        for i in range(n):
            lines.append("#warning w%d\n" % i)
            for k in range(50):
                lines.append("int v%d_%d = %d * %d + %d;\n" % (i, k, i, k, i + k))
        return "".join(lines)
    return ["-x", "c", generated(work, "spread_%d.c" % n, text)]


def defines(work, n):
    """N object-like #defines, then N / 10 lines using three of them each,
    chosen at random (always the same)."""
    def text():
        pick = random.Random(1)
        lines = ["#define M%d (%d + 1)\n" % (i, i) for i in range(n)]
        for k in range(n // 10):
            a, b, c = (pick.randrange(n) for _ in range(3))
            lines.append("int v%d = M%d + M%d * M%d;\n" % (k, a, b, c))
        return "".join(lines)
    return ["-x", "c", generated(work, "defines_%d.c" % n, text)]


def skipped(work, n):
    """N failed conditional groups, each a definition and a line of C."""
    return ["-x", "c", generated(work, "skipped_%d.c" % n, lambda: "".join(
        "#if 0\n#define X%d 1\nint y%d = 1;\n#endif\n" % (i, i) for i in range(n)))]


def longline(work, megabytes):
    """One line of MEGABYTES MB: a generated table of numbers, names and
    strings (the same for every size, cut at the size)."""
    def text():
        size = megabytes << 20
        parts, length, i = ["int table[] = {"], 15, 0
        while length < size:
            part = "%d, 0x%x, v%d, sizeof \"s%d\", " % (i * 7919 % 100003, i, i % 1000, i % 97)
            parts.append(part)
            length += len(part)
            i += 1
        parts.append("0};\n")
        return "".join(parts)
    return ["-x", "c", generated(work, "longline_%d.c" % megabytes, text)]


def builtins(work, n):
    """N lines of __COUNTER__, __LINE__ and a macro that uses both."""
    return ["-x", "c", generated(work, "builtins_%d.c" % n, lambda: "".join(
        ["#define AT(x) x + __LINE__ * __COUNTER__\n"] +
        ["int b%d = __COUNTER__ + __LINE__ + AT(%d);\n" % (i, i) for i in range(n)]))]


def linenames(work, n):
    """N #line directives, each naming another file, with a line of C after
    each."""
    return ["-x", "c", generated(work, "linenames_%d.c" % n, lambda: "".join(
        '#line %d "dir/file_%d.c"\nint l%d;\n' % (i + 1, i, i) for i in range(n)))]


def comments(work, n):
    """N lines of a block comment, a declaration and a line comment, kept
    under -C."""
    return ["-x", "c", "-P", "-C", generated(work, "comments_%d.c" % n, lambda: "".join(
        "/* comment number %d with some text to make it longer xxxxxxxxxxxxxxxxxxxxxxxx */"
        " int v%d; // tail %d\n" % (i, i, i) for i in range(n)))]


def linemarkers(work, n):
    """N lines of C, each after a #line directive or a line marker (in
    turn) naming another file."""
    return ["-x", "c", generated(work, "linemarkers_%d.c" % n, lambda: "".join(
        ('#line %d "gen/src_%d.c"\nint l%d;\n' if i % 2 else '# %d "gen/other_%d.h"\nint l%d;\n') %
        (i * 5 + 1, i, i) for i in range(n)))]


def pastes(work, n):
    """One expansion that pastes N names (N a power of 2) of 27 characters
    each, by doubling."""
    def text():
        levels = n.bit_length() - 1
        lines = ["#define C(a, b) a ## b\n", "#define P0 C(LONG_NAME_WHILE_, 12)\n"]
        lines += ["#define P%d P%d P%d\n" % (i, i - 1, i - 1) for i in range(1, levels + 1)]
        lines.append("P%d\n" % levels)
        return "".join(lines)
    return ["-x", "c", "-P", generated(work, "pastes_%d.c" % n, text)]


# The flags that only orv++ gets, by series: clang has no JSON form, so it
# writes its text diagnostics of the same input.
ORV_ONLY = {"json": ["-fdiagnostics-format=json"]}


def lookup_floor(work):
    """The floor program of the -I directories series, built anew."""
    program = os.path.join(work, "lookup_floor")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lookup_floor.c")
    subprocess.run(["clang", "-O2", "-o", program, source], check=True)
    return lambda n: [program, dirs_base(work, n), str(n)]


# name, label, sizes (each the double of the one before), generator, extra
# flags of the row (a row per entry), and the floor's command by size (or
# None) made from the work directory.
SERIES = (
    ("guards", "headers with include guards", (15000, 30000, 60000), guards, ([], ["-M"]), None),
    ("once", "#pragma once headers, same size and second", (500, 1000, 2000), once, ([],), None),
    ("import", "#import headers", (500, 1000, 2000), imports, ([],), None),
    ("dirs", "-I directories, 1,000 headers in the last", (500, 1000, 2000), dirs, ([],),
     lookup_floor),
    ("warnings", "#warning lines", (4000, 8000, 16000), warnings, ([],), None),
    ("spread", "#warning lines spread over 2,350 bytes each", (1000, 2000, 4000, 8000), spread,
     ([],), None),
    ("defines", "#defines then uses", (500000, 1000000, 2000000), defines, ([], ["-dM"]), None),
    ("skipped", "failed #if groups of a #define and a line", (250000, 500000, 1000000), skipped,
     ([],), None),
    ("longline", "one line of MB of a table", (1, 2, 4, 8, 16, 32), longline, ([],), None),
    ("builtins", "lines of __COUNTER__, __LINE__ and a macro of both", (125000, 250000, 500000),
     builtins, ([],), None),
    ("linenames", "#line directives naming distinct files", (125000, 250000, 500000), linenames,
     ([],), None),
    ("linemarkers", "#line directives and line markers naming distinct files",
     (250000, 500000, 1000000), linemarkers, ([],), None),
    ("comments", "lines of two comments kept under -C", (200000, 400000, 800000), comments,
     ([],), None),
    ("pastes", "names pasted in one expansion", (131072, 262144, 524288), pastes, ([],), None),
    ("json", "#warning lines, orv++ -fdiagnostics-format=json / clang text",
     (8000, 16000, 32000, 64000), warnings, ([],), None),
)


def measure(command, work):
    """CPU seconds (user + system, children included) and peak KiB (the
    largest process, from /usr/bin/time as real_code_bench.measure takes
    it) of one run; output and diagnostics go to files. None when the run
    fails."""
    peak_file = os.path.join(work, "peak.txt")
    with open(os.path.join(work, "out.i"), "wb") as out, \
            open(os.path.join(work, "err.txt"), "wb") as err:
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                                 stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        with open(os.path.join(work, "err.txt"), errors="replace") as err:
            print("  failed: %s\n%s" % (" ".join(command)[:300], err.read()[-2000:]))
        return None
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    return usage.ru_utime + usage.ru_stime, peak_kib


def compare(orv, flags, work, pairs, floor=None, orv_only=()):
    """Medians of orv++ and clang, the median of the pairs' ratios, the
    median of the FLOOR command run after each pair (or None), and the
    medians of the peaks of orv++ and clang in MiB and of their ratios.
    ORV_ONLY are flags for orv++ alone."""
    out = ["-o", os.path.join(work, "out.i")]
    commands = [("orv++", [orv, "-E"] + list(orv_only) + flags + out),
                ("clang", ["clang", "-E"] + flags + out)]
    if floor is not None:
        commands.append(("floor", floor))
    runs = {program: [] for program, _ in commands}
    peaks = {program: [] for program, _ in commands}
    for n in range(pairs + 1):
        for program, command in commands:
            result = measure(command, work)
            if result is None:
                return None
            if n > 0:
                runs[program].append(result[0])
                peaks[program].append(result[1] / 1024)
    medians = {p: statistics.median(runs[p]) for p in runs}
    ratio = statistics.median(o / c for o, c in zip(runs["orv++"], runs["clang"]))
    peak = tuple(statistics.median(peaks[p]) for p in ("orv++", "clang"))
    peak_ratio = statistics.median(o / c for o, c in zip(peaks["orv++"], peaks["clang"]))
    return medians["orv++"], medians["clang"], ratio, medians.get("floor"), peak + (peak_ratio,)


def main():
    orv, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    wanted = set(sys.argv[4:]) or {name for name, *_ in SERIES}
    os.makedirs(work, exist_ok=True)
    print("medians of %d interleaved pairs; CPU = user + system of the process tree; "
          "growth = median / median of the half size (linear: 2.00)" % pairs)
    for name, label, sizes, generate, variants, floor in SERIES:
        if name not in wanted:
            continue
        floor_command = floor(work) if floor is not None else None
        for extra in variants:
            print("%s%s" % (label, " (%s)" % " ".join(extra) if extra else ""))
            before = None
            for size in sizes:
                result = compare(orv, extra + generate(work, size), work, pairs,
                                 floor_command(size) if floor_command else None,
                                 ORV_ONLY.get(name, ()))
                if result is None:
                    break
                o, c, ratio, f, peak = result
                growth = ("  growth %.2f / %.2f" % (o / before[0], c / before[1])
                          if before is not None else "")
                if f is not None:
                    growth += "; floor %.3f s%s" % (
                        f, " growth %.2f" % (f / before[3]) if before is not None else "")
                print("  %8d  cpu %7.3f / %7.3f s = %.2f  peak %6.1f / %6.1f MiB = %.2f%s" %
                      ((size, o, c, ratio) + peak + (growth,)))
                before = result
            sys.stdout.flush()


main()
