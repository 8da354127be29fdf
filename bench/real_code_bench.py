# Preprocessing speed and memory of `orv++ -E` against `clang -E` on real
# code: a unit including every C library header that preprocesses cleanly
# on its own, one including every C++ standard library header of libc++
# (-std=c++20), the project's own largest sources, two units of the Boost
# preprocessor library's sequences (the second a filter whose predicate is
# arithmetic) and a large single source: a C library
# amalgamated into one file of several MB, as such libraries ship (skipped
# when absent). Run by real_code_bench.sh, which sets the environment.
#
# Both programs get the same flags: -undef -nostdinc, clang's own predefined
# macros for the language (written to a file passed with -include, less
# those that -undef keeps), and the same -isystem directories. The units are
# generated into WORK once (clang -E decides which headers preprocess
# cleanly) and kept there for later runs and for profiling.
#
# For each input it prints the input size (every file the unit reads, once),
# then for each program the best CPU time (user + system, the program and
# its children) of RUNS runs, the rate in MB/s of input per CPU second and
# the peak resident memory, and the ratios orv++ / clang.
#
# usage: python3 real_code_bench.py ROOT ORV++ WORK RUNS
import concurrent.futures
import os
import subprocess
import sys

LIBCXX = "/usr/lib/llvm-14/include/c++/v1"
# The host's multiarch header directory.
MULTIARCH = os.path.join("/usr/include", subprocess.run(
    ["clang", "-print-multiarch"], capture_output=True, text=True, check=True).stdout.strip())


def clang_resource_include():
    out = subprocess.run(["clang", "-print-resource-dir"], capture_output=True, text=True,
                         check=True)
    return os.path.join(out.stdout.strip(), "include")


def include_flags(cxx):
    dirs = ([LIBCXX] if cxx else []) + [clang_resource_include(), MULTIARCH, "/usr/include"]
    flags = ["-undef", "-nostdinc"]
    for d in dirs:
        flags += ["-isystem", d]
    return flags


def language_flags(cxx):
    return ["-x", "c++", "-std=c++20"] if cxx else ["-x", "c", "-std=c17"]


def macro_lines(flags):
    out = subprocess.run(["clang", "-dM", "-E"] + flags + ["/dev/null"], capture_output=True,
                         text=True, check=True)
    return out.stdout.splitlines()


# Feature tests that clang's own headers use without a fallback; clang
# answers them itself.
FALLBACKS = """#ifndef __has_feature
#define __has_feature(x) 0
#endif
#ifndef __has_extension
#define __has_extension(x) 0
#endif
"""


def write_predefined(path, cxx):
    """clang's predefined macros that -undef drops but those naming clang
    (so that the headers take the paths of compilers in general), as #define
    lines, and the fallbacks of its feature tests."""
    kept = {line.split()[1] for line in macro_lines(language_flags(cxx) + ["-undef"])}
    lines = [line for line in macro_lines(language_flags(cxx))
             if line.split()[1] not in kept and not line.split()[1].startswith("__clang")]
    with open(path, "w") as f:
        f.write("\n".join(sorted(lines)) + "\n" + FALLBACKS)


def preprocesses_cleanly(flags, header):
    text = "#include <%s>\n" % header
    run = subprocess.run(["clang", "-E", "-o", "/dev/null"] + flags + ["-"], input=text,
                         capture_output=True, text=True)
    return run.returncode == 0 and run.stderr == ""


def c_library_headers():
    """The headers the C library's development package installs, as
    include names."""
    out = subprocess.run(["dpkg-query", "-L", "libc6-dev"], capture_output=True, text=True,
                         check=True)
    names = []
    for path in out.stdout.splitlines():
        if not path.endswith(".h") or not os.path.isfile(path):
            continue
        for base in (MULTIARCH + "/", "/usr/include/"):
            if path.startswith(base):
                names.append(path[len(base):])
                break
    return sorted(set(names))


def libcxx_headers():
    return sorted(n for n in os.listdir(LIBCXX)
                  if not n.startswith("_") and "." not in n and
                  os.path.isfile(os.path.join(LIBCXX, n)))


def make_unit(work, name, cxx, candidates):
    """Writes WORK/NAME (once) including each candidate that preprocesses
    cleanly alone, and the predefined-macro file beside it."""
    unit = os.path.join(work, name)
    predefined = unit + ".predef.h"
    if os.path.exists(unit) and os.path.exists(predefined):
        return unit, predefined
    write_predefined(predefined, cxx)
    flags = language_flags(cxx) + include_flags(cxx) + ["-include", predefined]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        clean = list(pool.map(lambda h: preprocesses_cleanly(flags, h), candidates))
    kept = [h for h, ok in zip(candidates, clean) if ok]
    text = "".join("#include <%s>\n" % h for h in kept)
    run = subprocess.run(["clang", "-E", "-o", "/dev/null"] + flags + ["-"], input=text,
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("real_code_bench: the unit %s does not preprocess:\n%s" % (name, run.stderr))
    with open(unit + ".tmp", "w") as f:
        f.write(text)
    os.rename(unit + ".tmp", unit)
    print("generated %s: %d of %d headers" % (unit, len(kept), len(candidates)))
    return unit, predefined


def input_bytes(flags, source):
    """Size of every file the source reads, each counted once."""
    run = subprocess.run(["clang", "-M"] + flags + [source], capture_output=True, text=True,
                         check=True)
    words = run.stdout.replace("\\\n", " ").split()
    files = {os.path.realpath(w) for w in words[1:] if os.path.isfile(w)}
    return sum(os.path.getsize(f) for f in files), len(files)


def measure(command, output):
    """CPU seconds (user + system, children included) and peak KiB of one run.

    The peak comes from /usr/bin/time's %M rather than from this process's
    wait4: a child forked from Python starts with Python's pages mapped, and
    the kernel counts them into its maximum resident size even after the
    exec, which put a floor of about 14 MiB under every small run."""
    peak_file = output + ".peak"
    with open(output, "wb") as out:
        child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                                 stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
        errors = child.stderr.read()
        child.stderr.close()
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(peak_file)
    if status != 0 or errors:
        print("  failed: %s\n%s" % (" ".join(command), errors.decode(errors="replace")))
        return None
    return usage.ru_utime + usage.ru_stime, peak_kib


def best_of(runs, command, output):
    best_cpu, best_kib = None, None
    for _ in range(runs):
        result = measure(command, output)
        if result is None:
            return None
        cpu, kib = result
        best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
        best_kib = kib if best_kib is None else min(best_kib, kib)
    return best_cpu, best_kib


def bench(label, source, flags, orv, work, runs):
    size, files = input_bytes(flags, source)
    mb = size / 1e6
    print("%s: %.2f MB in %d files" % (label, mb, files))
    results = {}
    for program, command in (("orv++", [orv]), ("clang", ["clang"])):
        result = best_of(runs, command + ["-E"] + flags + [source, "-o", "-"],
                         os.path.join(work, "out.i"))
        results[program] = result
        if result is not None:
            cpu, kib = result
            print("  %-5s -E  cpu %8.1f ms  %7.1f MB/s  peak %7.1f MiB" %
                  (program, cpu * 1e3, mb / cpu if cpu > 0 else 0.0, kib / 1024))
    if results["orv++"] is not None and results["clang"] is not None:
        (oc, om), (cc, cm) = results["orv++"], results["clang"]
        print("  ratio orv++ / clang: cpu %.2f  peak memory %.2f  (goal: both <= 1)" %
              (oc / cc if cc > 0 else 0.0, om / cm))


# Duktape's amalgamated source, 3.7 MB of C in one file with its two headers
# beside it; Debian's package duktape-dev installs it
# (apt-get install duktape-dev).
SINGLE_SOURCE = "/usr/share/duktape/duktape.c"


def main():
    root, orv, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    os.makedirs(work, exist_ok=True)
    inputs = []
    for label, name, cxx, candidates in (
            ("C library headers", "c_library.c", False, c_library_headers()),
            ("libc++ headers, -std=c++20", "libcxx.cpp", True, libcxx_headers())):
        unit, predefined = make_unit(work, name, cxx, candidates)
        flags = language_flags(cxx) + include_flags(cxx) + ["-include", predefined]
        inputs.append((label, unit, flags))
    sources = []
    for directory, _, names in os.walk(os.path.join(root, "src")):
        sources += [os.path.join(directory, n) for n in names if n.endswith(".cpp")]
    sources.sort(key=os.path.getsize, reverse=True)
    predefined = os.path.join(work, "libcxx.cpp.predef.h")
    flags = (language_flags(True) + include_flags(True) +
             ["-include", predefined, "-I", os.path.join(root, "src")])
    for source in sources[:3]:
        inputs.append((os.path.relpath(source, root), source, flags))
    # Macro metaprogramming: the Boost preprocessor library, when installed.
    if os.path.isdir("/usr/include/boost/preprocessor"):
        for label, name in (("Boost preprocessor sequences", "boost_pp_seq.pp"),
                            ("Boost preprocessor filter by BOOST_PP_MOD", "boost_pp_mod.pp")):
            inputs.append((label, os.path.join(root, "bench", name),
                           language_flags(True) + ["-I", "/usr/include"]))
    if os.path.isfile(SINGLE_SOURCE):
        flags = (language_flags(False) + include_flags(False) +
                 ["-include", os.path.join(work, "c_library.c.predef.h")])
        inputs.append((SINGLE_SOURCE, SINGLE_SOURCE, flags))
    else:
        print("skipped %s: absent (apt-get install duktape-dev)" % SINGLE_SOURCE)
    print("best of %d runs; CPU time is user + system of the program and its children" % runs)
    for label, source, flags in inputs:
        bench(label, source, flags, orv, work, runs)


if __name__ == "__main__":
    main()
