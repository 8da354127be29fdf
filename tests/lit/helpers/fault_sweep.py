"""Injects a failure into each output-related system call of runs of orv++,
one call, occurrence and error at a time, and checks what every run leaves.

  fault_sweep.py STRACE ORV ASUSER JOBS MODE < TABLE

Each line of TABLE is "KIND OUTPUTS -- ARGUMENTS". OUTPUTS is a list of the
run's outputs separated by ','; "-" is standard output, a name with a '+' in
front is one the run makes where there was none, any other name is there
before the run with an old text; a '~' in front marks one that the host's
assembler writes, which removes it when it fails; a '^' in front, one whose
old text is longer than the new one. KIND is "plain"; "linked" (the first
output has a second hard link, NAME.link); "locked" (the outputs lie in the
directory "locked", which takes no new file, and the run is made by the
unprivileged user of ASUSER, whom strace itself makes the run's user);
"foreign" (the run is that user's, in a directory of theirs, and the old
outputs are root's files that everyone may write, so they are written in
place); or "failing" (the run fails whatever is injected, and every output
must keep its old text). Lines that need the user are skipped with a
message when no such user can be made. A KIND followed by ",nofallocate"
runs with every fallocate failing with EOPNOTSUPP, as on a file system
without it. The input is a.c, which includes b.h; bad.c holds an #error;
a.rsp is a response file that holds "-E a.c".

A process's calls are its own from its first call that is not the dynamic
loader's (which opens, reads and closes /etc/ld.so.cache and the shared
objects before the program starts); strace counts the calls of each process
from its start, across an execve. For every call of CALLS, every occurrence
N that is an own call of some process of the uninjected run (in each process
the first ones and a sample of the rest, or every one when MODE is "full";
of the stat calls, only those on an output or in TMPDIR)
and every error of ERRORS (in the sample, EINTR and one of the others in
turn), the run goes under `strace -f -e inject=CALL:error=ERROR:when=N` in a
fresh directory with a TMPDIR of its own. The same N may also hit other
processes, in their own calls or in the loader's. Then:
 - an EINTR injected into an own call of this project's programs (those of
   the staged tree) changes nothing: the call is made again (a close is not:
   the descriptor is gone), and when no other call was hit, the status is 0;
 - a run that fails says so on standard error, and when the failed call
   was an own one on an output the message names that output;
 - a run that succeeds leaves every output whole and new; a run that fails
   leaves each output old or whole new (a new one gone or whole);
 - no other file is left in the directory or in TMPDIR (but one that could
   not be removed);
 - no internal error, no stage killed by a signal;
 - no process of the run ends after the driver.
Prints "CASE: problem" lines and then "runs: N".
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

CALLS = ["openat", "read", "write", "pwrite64", "close", "rename", "linkat", "fallocate",
         "ftruncate", "unlink", "wait4", "newfstatat", "copy_file_range"]
# Calls whose occurrences count only when they name an output or a file of
# TMPDIR (the others look up programs and headers), and that get only the
# failures (a stat is never interrupted).
NAMED_CALLS = {"newfstatat"}
ERRORS = ["ENOSPC", "EIO", "EACCES", "ENOMEM", "EMFILE", "EINTR"]  # the failures, then EINTR
# Per process and call: (own calls tried one by one, further ones spread
# over the rest), by MODE; "full" tries every own call.
OCCURRENCES = {"sampled": (3, 1), "full": (1 << 16, 0)}
INPUT = b'#include "b.h"\n#warning from a\nint a = B;\n'
HEADER = b"#define B 1\n"
RESPONSE = b"-E a.c\n"
BAD = b"#error stop\n"

LINE = re.compile(r"^(\d+) +(.*)$")
# What ends a call's arguments: ") = RESULT", the blanks before '=' as many
# as strace puts there.
RESULT = re.compile(r"\) += ")
# A call of the dynamic loader, on its cache or a shared object.
LOADER = re.compile(r"(/etc/ld\.so\.cache|\.so(\.[0-9]+)*)[>\"]")


def old_text(name, long=False):
    return ("old %s\n" % name).encode() * (4096 if long else 1)


class Run:
    def __init__(self, line, strace, orv, asuser):
        kind, outputs, *rest = line.split(None, 2)
        assert rest[0].startswith("--")
        self.line = line.strip()
        self.kind, _, option = kind.partition(",")
        self.no_fallocate = option == "nofallocate"
        self.long = set()
        self.arguments = rest[0][2:].split()
        self.outputs = []
        self.new = set()
        self.foreign = set()
        for name in outputs.split(","):
            if name.startswith("+"):
                name = name[1:]
                self.new.add(name)
            if name.startswith("~"):
                name = name[1:]
                self.foreign.add(name)
            if name.startswith("^"):
                name = name[1:]
                self.long.add(name)
            self.outputs.append(name)
        self.strace = strace
        self.orv = orv
        self.asuser = asuser
        self.user = None
        self.stage = os.path.dirname(os.path.dirname(os.path.realpath(orv)))

    def files(self):
        return [name for name in self.outputs if name != "-"]

    def needs_user(self):
        return self.kind in ("locked", "foreign")

    def old(self, name):
        return old_text(name, name in self.long)

    def prepare(self, directory):
        os.makedirs(os.path.join(directory, "tmp"))
        with open(os.path.join(directory, "a.c"), "wb") as f:
            f.write(INPUT)
        with open(os.path.join(directory, "b.h"), "wb") as f:
            f.write(HEADER)
        with open(os.path.join(directory, "a.rsp"), "wb") as f:
            f.write(RESPONSE)
        with open(os.path.join(directory, "bad.c"), "wb") as f:
            f.write(BAD)
        if self.kind == "locked":
            os.makedirs(os.path.join(directory, "locked"))
        for name in self.files():
            if name not in self.new:
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(self.old(name))
        if self.kind == "linked":
            first = self.files()[0]
            os.link(os.path.join(directory, first), os.path.join(directory, first + ".link"))
        if self.kind == "locked":
            paths = [directory]
            for base, names, files in os.walk(directory):
                paths += [os.path.join(base, name) for name in names + files]
            subprocess.check_call(self.asuser + ["--chown"] + paths)
            os.chmod(os.path.join(directory, "locked"), 0o555)
        if self.kind == "foreign":
            paths = [directory]
            for base, names, files in os.walk(directory):
                paths += [os.path.join(base, name) for name in names + files
                          if os.path.relpath(os.path.join(base, name), directory)
                          not in self.files()]
            subprocess.check_call(self.asuser + ["--chown"] + paths)
            for name in self.files():
                if name not in self.new:
                    os.chmod(os.path.join(directory, name), 0o666)

    def command(self, extra):
        user = ["-u", self.user] if self.needs_user() else []
        if self.no_fallocate:
            extra = extra + ["-e", "inject=fallocate:error=EOPNOTSUPP"]
        return [self.strace, "-f", "-q", "-y", "-o", "trace"] + user + extra + ["--", self.orv] \
            + self.arguments

    def execute(self, directory, extra):
        env = dict(os.environ, TMPDIR=os.path.join(directory, "tmp"))
        return subprocess.run(self.command(extra), cwd=directory, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              start_new_session=True)

    def expected_names(self):
        names = {"a.c", "b.h", "a.rsp", "bad.c", "tmp", "trace"} | set(self.files())
        if self.kind == "linked":
            names.add(self.files()[0] + ".link")
        if self.kind == "locked":
            names.add("locked")
        return names


def trace_lines(path):
    """(pid, text) of each line of the trace at PATH."""
    with open(path, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw)
            if m:
                yield int(m.group(1)), m.group(2)


def parse_trace(path):
    """(pids in order of their first line, {pid: program}, injected calls
    [(pid, program, text, number in the pid's trace)], pids in the order
    they ended, {pid: [(call, text)]})."""
    program = {}
    first = []
    injected = []
    ended = []
    calls = {}
    for pid, text in trace_lines(path):
        if pid not in program:
            first.append(pid)
            program[pid] = "?"
            calls[pid] = []
        if text.startswith("execve(") and text.rstrip().endswith("= 0"):
            program[pid] = text.split('"')[1]
        if text.startswith("+++"):
            ended.append(pid)
        if text.startswith(("+++", "---")):
            continue
        calls[pid].append((text.split("(", 1)[0], text))
        if "(INJECTED)" in text:
            injected.append((pid, program[pid], text, len(calls[pid]) - 1))
    return first, program, injected, ended, calls


def own_occurrences(path, mode, names):
    """{call: occurrence numbers to inject}: in each process, of each call,
    the first own calls and a sample of the others; of NAMED_CALLS, only the
    calls on NAMES or in TMPDIR."""
    counts = {}
    own = {}
    for pid, text in trace_lines(path):
        if text.startswith(("+++", "---")):
            continue
        call = text.split("(", 1)[0]
        key = (pid, call)
        counts[key] = counts.get(key, 0) + 1
        if call in NAMED_CALLS and not any('%s"' % name in text for name in names) \
                and '/tmp/cc' not in text:
            continue
        if not LOADER.search(text):
            own.setdefault(key, []).append(counts[key])
    first, sample = OCCURRENCES[mode]
    chosen = {}
    for (_, call), numbers in own.items():
        picked = numbers[:first]
        rest = numbers[first:]
        for i in range(1, sample + 1):
            if rest:
                picked.append(rest[(len(rest) * i + sample - 1) // sample - 1])
        chosen.setdefault(call, set()).update(picked)
    return {call: sorted(numbers) for call, numbers in chosen.items()}


def first_argument(call, text):
    """The argument that names what CALL acts on (the first, the first two for
    openat), as the trace shows it."""
    rest = text.split("(", 1)[1]
    ends = [m.start() for m in RESULT.finditer(rest)]
    arguments = (rest[:ends[-1]] if ends else rest).split(", ")
    return arguments[:2] if call == "openat" else arguments[:1]


def check(run, directory, result, reference, call, number, error):
    problems = []
    stderr = result.stderr.decode(errors="replace")
    first, program, injected, ended, calls = parse_trace(os.path.join(directory, "trace"))
    # A file system without fallocate is the setting, not the fault.
    if run.no_fallocate:
        injected = [item for item in injected if not item[2].startswith("fallocate(")]
    # The injected calls that are this project's programs' own.
    ours = [item for item in injected
            if item[1].startswith(run.stage) and not LOADER.search(item[2])]
    status = result.returncode
    for bad in ("internal compiler error", "Internal error", "signal terminated program",
                "Segmentation fault"):
        if bad in stderr:
            problems.append("says '%s'" % bad)
    if error == "EINTR":
        if ours and len(ours) == len(injected) and status != 0 and run.kind != "failing":
            problems.append("status %d after EINTR: %s" % (status, stderr.strip()[-300:]))
        for pid, _, text, index in ours:
            if call == "close":
                continue
            again = [t for c, t in calls[pid][index + 1:] if c == call]
            # A call the trace shows resumed has lost its arguments.
            if not again or (not text.startswith("<...") and
                             first_argument(call, again[0]) != first_argument(call, text)):
                problems.append("not made again after EINTR: %s" % text[:120])
    # A message cannot tell of a failed write to standard error.
    told = not any(re.match(r"write\(2[<,]", item[2]) for item in injected)
    if status != 0 and told and "error" not in stderr.lower():
        problems.append("status %d without a message" % status)
    if status != 0:
        for _, _, text, _ in ours:
            for name in run.files():
                base = os.path.basename(name)
                if error != "EINTR" and re.search(r"/\.?%s(\.\w{6})?[>\"]" % re.escape(base), text) \
                        and call in ("write", "pwrite64", "fallocate", "ftruncate", "rename") \
                        and name not in stderr:
                    problems.append("no message names %s" % name)
    for name in run.files():
        path = os.path.join(directory, name)
        try:
            with open(path, "rb") as f:
                text = f.read()
        except FileNotFoundError:
            text = None
        new = reference[name]
        if run.kind == "failing":
            good = text == (None if name in run.new else run.old(name))
        elif status == 0:
            good = text == new
        elif name in run.new or name in run.foreign:
            good = text in (None, new, run.old(name))
        else:
            good = text in (run.old(name), new)
        if not good:
            problems.append("%s is %s" % (name, "gone" if text is None else "neither old nor new"))
        if run.kind == "linked" and name == run.files()[0]:
            try:
                st = os.stat(path)
                if st.st_nlink != 2 or os.stat(path + ".link").st_ino != st.st_ino:
                    problems.append("the hard link of %s is broken" % name)
            except FileNotFoundError:
                problems.append("a name of %s is gone" % name)
    if "-" in run.outputs and status == 0 and result.stdout != reference["-"]:
        problems.append("standard output differs")
    left = set(os.listdir(directory)) - run.expected_names()
    left |= {"tmp/" + name for name in os.listdir(os.path.join(directory, "tmp"))}
    # A file whose removal failed stays.
    for _, _, text, _ in injected:
        if error != "EINTR" and text.startswith("unlink("):
            left.discard(os.path.relpath(text.split('"')[1], directory))
    if run.kind == "failing" and status == 0:
        problems.append("status 0")
    if run.kind == "locked":
        left |= {"locked/" + name for name in os.listdir(os.path.join(directory, "locked"))
                 if name not in [os.path.basename(n) for n in run.files()]}
    if left:
        problems.append("left " + " ".join(sorted(left)))
    if first and ended and ended[-1] != first[0]:
        problems.append("a process of the run ended after the driver")
    return ["%s | %s when=%d %s: %s" % (run.line, call, number, error, p) for p in problems]


def sweep(run, base, jobs, mode):
    """The problems of every injection into RUN, and the count of runs."""
    directory = os.path.join(base, "reference")
    run.prepare(directory)
    result = run.execute(directory, ["-e", "trace=" + ",".join(CALLS + ["execve"])])
    if (result.returncode != 0) != (run.kind == "failing"):
        return ["%s: uninjected run failed: %s" % (run.line, result.stderr.decode().strip())], 0
    reference = {"-": result.stdout}
    for name in run.files():
        try:
            with open(os.path.join(directory, name), "rb") as f:
                reference[name] = f.read()
        except FileNotFoundError:
            reference[name] = None
    chosen = own_occurrences(os.path.join(directory, "trace"), mode,
                             [os.path.basename(name) for name in run.files()])
    cases = []
    for call in CALLS:
        if call == "fallocate" and run.no_fallocate:
            continue
        for n in chosen.get(call, []):
            # The sample takes EINTR and, in turn, one of the failures.
            failure = ERRORS[len(cases) // 2 % (len(ERRORS) - 1)]
            cases += [(call, n, error) for error in ERRORS
                      if (mode == "full" or error in ("EINTR", failure))
                      and not (call in NAMED_CALLS and error == "EINTR")]

    def one(case):
        call, n, error = case
        directory = tempfile.mkdtemp(dir=base)
        run.prepare(os.path.join(directory, "d"))
        where = os.path.join(directory, "d")
        traced = "execve,fallocate," if run.no_fallocate else "execve,"
        result = run.execute(where, ["-e", "trace=" + traced + call, "-e",
                                     "inject=%s:error=%s:when=%d" % (call, error, n)])
        problems = check(run, where, result, reference, call, n, error)
        if not problems:
            if run.kind == "locked":
                os.chmod(os.path.join(where, "locked"), 0o755)
            shutil.rmtree(directory)
        return problems

    problems = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for found in pool.map(one, cases):
            problems += found
    return problems, len(cases)


def main(argv):
    strace, orv, jobs, mode = argv[1], argv[2], int(argv[4]), argv[5]
    asuser = [sys.executable, argv[3]]
    can_lock = subprocess.call(asuser + ["--probe"]) == 0
    user = subprocess.check_output(asuser + ["--name"], text=True).strip() if can_lock else None
    total = 0
    failures = 0
    for number, line in enumerate(sys.stdin):
        if not line.strip() or line.startswith("#"):
            continue
        run = Run(line, strace, orv, asuser)
        run.user = user
        if run.needs_user() and not can_lock:
            print("skipped, no unprivileged user: %s" % run.line)
            continue
        base = os.path.abspath("sweep.%d" % number)
        os.makedirs(base)
        problems, count = sweep(run, base, jobs, mode)
        for problem in problems:
            print(problem)
        failures += len(problems)
        total += count
    print("runs: %d" % total)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
