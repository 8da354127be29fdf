"""Injects a failure into each output-related system call of runs of orv++,
one call, occurrence and error at a time, and checks what every run leaves.

  fault_sweep.py STRACE ORV ASUSER JOBS < TABLE

Each line of TABLE is "KIND OUTPUTS -- ARGUMENTS". OUTPUTS is a list of the
run's outputs separated by ','; "-" is standard output, a name with a '+' in
front is one the run makes where there was none, any other name is there
before the run with an old text; a '~' in front marks one that the host's
assembler writes, which removes it when it fails. KIND is "plain"; "linked" (the first output
has a second hard link, NAME.link); or "locked" (the outputs lie in the
directory "locked", which takes no new file, and the run is made by the
unprivileged user of ASUSER; such lines are skipped with a message when no
such user can be made). The files of the section "#--- input" of the test
(a.c) are the input.

For every call of CALLS, every occurrence in any one process (the first
ones, then a sample) and every error of ERRORS, the run goes under
`strace -f -e inject=CALL:error=ERROR:when=N` in a fresh directory with a
TMPDIR of its own. Then:
 - an EINTR injected into one of the system's own programs changes nothing:
   status 0;
 - a run that fails says so on standard error, and when the failed call
   was on an output the message names that output;
 - a run that succeeds leaves every output whole and new; a run that fails
   leaves each output old or whole new (a new one gone or whole);
 - no other file is left in the directory or in TMPDIR;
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

CALLS = ["openat", "read", "write", "pwrite64", "close", "rename", "fallocate",
         "ftruncate", "unlink", "wait4"]
ERRORS = ["ENOSPC", "EIO", "EACCES", "EINTR"]
FIRST = 6    # occurrences tried one by one
SAMPLE = 2   # further occurrences spread over the rest
INPUT = b'#include "b.h"\n#warning from a\nint a = B;\n'
HEADER = b"#define B 1\n"

LINE = re.compile(r"^(\d+) +(.*)$")


def old_text(name):
    return ("old %s\n" % name).encode()


class Run:
    def __init__(self, line, strace, orv, asuser):
        kind, outputs, *rest = line.split(None, 2)
        assert rest[0].startswith("--")
        self.line = line.strip()
        self.kind = kind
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
            self.outputs.append(name)
        self.strace = strace
        self.orv = orv
        self.asuser = asuser
        self.stage = os.path.dirname(os.path.dirname(os.path.realpath(orv)))

    def files(self):
        return [name for name in self.outputs if name != "-"]

    def prepare(self, directory):
        os.makedirs(os.path.join(directory, "tmp"))
        with open(os.path.join(directory, "a.c"), "wb") as f:
            f.write(INPUT)
        with open(os.path.join(directory, "b.h"), "wb") as f:
            f.write(HEADER)
        if self.kind == "locked":
            os.makedirs(os.path.join(directory, "locked"))
        for name in self.files():
            if name not in self.new:
                with open(os.path.join(directory, name), "wb") as f:
                    f.write(old_text(name))
        if self.kind == "linked":
            first = self.files()[0]
            os.link(os.path.join(directory, first), os.path.join(directory, first + ".link"))
        if self.kind == "locked":
            paths = [directory]
            for base, names, files in os.walk(directory):
                paths += [os.path.join(base, name) for name in names + files]
            subprocess.check_call(self.asuser + ["--chown"] + paths)
            os.chmod(os.path.join(directory, "locked"), 0o555)

    def command(self, extra):
        command = [self.orv] + self.arguments
        if self.kind == "locked":
            command = self.asuser + ["--"] + command
        return [self.strace, "-f", "-qq", "-y", "-o", "trace"] + extra + ["--"] + command

    def execute(self, directory, extra):
        env = dict(os.environ, TMPDIR=os.path.join(directory, "tmp"))
        return subprocess.run(self.command(extra), cwd=directory, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              start_new_session=True)

    def expected_names(self):
        names = {"a.c", "b.h", "tmp", "trace"} | set(self.files())
        if self.kind == "linked":
            names.add(self.files()[0] + ".link")
        if self.kind == "locked":
            names.add("locked")
        return names


def parse_trace(path):
    """(pids in order of their first line, {pid: program}, injected lines
    [(pid, program, text)], pids in the order they ended)."""
    program = {}
    first = []
    injected = []
    ended = []
    with open(path, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw)
            if not m:
                continue
            pid, text = int(m.group(1)), m.group(2)
            if pid not in program:
                first.append(pid)
                program[pid] = "?"
            if text.startswith("execve(") and text.rstrip().endswith("= 0"):
                program[pid] = text.split('"')[1]
            if "(INJECTED)" in text:
                injected.append((pid, program[pid], text))
            if text.startswith("+++"):
                ended.append(pid)
    return first, program, injected, ended


def count_calls(path):
    counts = {}
    with open(path, errors="replace") as f:
        for raw in f:
            m = LINE.match(raw)
            if not m:
                continue
            call = m.group(2).split("(", 1)[0]
            key = (int(m.group(1)), call)
            counts[key] = counts.get(key, 0) + 1
    most = {}
    for (_, call), count in counts.items():
        most[call] = max(most.get(call, 0), count)
    return most


def occurrences(count):
    chosen = list(range(1, min(count, FIRST) + 1))
    rest = count - FIRST
    for i in range(1, SAMPLE + 1):
        if rest > 0:
            n = FIRST + (rest * i + SAMPLE - 1) // SAMPLE
            if n not in chosen:
                chosen.append(n)
    return chosen


def check(run, directory, result, reference, call, number, error):
    problems = []
    stderr = result.stderr.decode(errors="replace")
    first, program, injected, ended = parse_trace(os.path.join(directory, "trace"))
    # The dynamic loader's calls, which load the shared libraries, are the
    # system's own.
    ours = [item for item in injected if item[1].startswith(run.stage)
            and not re.search(r"/lib|\.so\b|\.so\.\d", item[2])]
    status = result.returncode
    for bad in ("internal compiler error", "Internal error", "signal terminated program",
                "Segmentation fault"):
        if bad in stderr:
            problems.append("says '%s'" % bad)
    if error == "EINTR" and ours and status != 0:
        problems.append("status %d after EINTR: %s" % (status, stderr.strip()[-300:]))
    # A message cannot tell of a failed write to standard error.
    told = not any(re.match(r"write\(2[<,]", text) for _, _, text in injected)
    if status != 0 and told and "error" not in stderr:
        problems.append("status %d without a message" % status)
    if status != 0:
        for _, _, text in ours:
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
        if status == 0:
            good = text == new
        elif name in run.new or name in run.foreign:
            good = text in (None, new, old_text(name))
        else:
            good = text in (old_text(name), new)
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
    if run.kind == "locked":
        left |= {"locked/" + name for name in os.listdir(os.path.join(directory, "locked"))
                 if name not in [os.path.basename(n) for n in run.files()]}
    if left:
        problems.append("left " + " ".join(sorted(left)))
    if first and ended and ended[-1] != first[0]:
        problems.append("a process of the run ended after the driver")
    return ["%s | %s when=%d %s: %s" % (run.line, call, number, error, p) for p in problems]


def sweep(run, base, jobs):
    """The problems of every injection into RUN, and the count of runs."""
    directory = os.path.join(base, "reference")
    run.prepare(directory)
    result = run.execute(directory, ["-e", "trace=" + ",".join(CALLS + ["execve"])])
    if result.returncode != 0:
        return ["%s: uninjected run failed: %s" % (run.line, result.stderr.decode().strip())], 0
    reference = {"-": result.stdout}
    for name in run.files():
        with open(os.path.join(directory, name), "rb") as f:
            reference[name] = f.read()
    most = count_calls(os.path.join(directory, "trace"))
    cases = [(call, n, error) for call in CALLS for n in occurrences(most.get(call, 0))
             for error in ERRORS]

    def one(case):
        call, n, error = case
        directory = tempfile.mkdtemp(dir=base)
        run.prepare(os.path.join(directory, "d"))
        where = os.path.join(directory, "d")
        result = run.execute(where, ["-e", "trace=execve," + call, "-e",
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
    strace, orv, asuser, jobs = argv[1], argv[2], argv[3].split(), int(argv[4])
    can_lock = subprocess.call(asuser + ["--probe"]) == 0
    total = 0
    failures = 0
    for number, line in enumerate(sys.stdin):
        if not line.strip() or line.startswith("#"):
            continue
        run = Run(line, strace, orv, asuser)
        if run.kind == "locked" and not can_lock:
            print("skipped, no unprivileged user: %s" % run.line)
            continue
        base = os.path.abspath("sweep.%d" % number)
        os.makedirs(base)
        problems, count = sweep(run, base, jobs)
        for problem in problems:
            print(problem)
        failures += len(problems)
        total += count
    print("runs: %d" % total)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
