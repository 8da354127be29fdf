"""Ends runs of a command at random moments by every fatal signal a program
can catch and by SIGKILL, sent to the driver or to the stage it is running,
and checks what each run leaves.

  death_table.py OUTPUT JOBS -- CMD...

Each run has a directory "run.N" of its own, its working directory, which
holds OUTPUT with an old text before the run, and a TMPDIR "run.N.tmp" of
its own; CMD runs in a session of its own. The first run, unsignalled, gives
the new text and the time a run takes. Then for each signal and each target
(the driver; its stage, a child of the driver in the driver's process group,
or the driver when no stage runs at that moment) one run gets the signal
after a delay drawn within that time. Once the driver has ended:
 - OUTPUT is its old text or the whole new one (the new one when the run
   ended with status 0), or gone when the run failed after a command of
   it had changed it, once the random part of temporary names
   ("ccXXXXXX") and the run's own directories are set aside;
 - nothing else is in the run's directory but the other files the
   unsignalled run kept (-save-temps), each absent or whole; nothing is in
   its TMPDIR; after a SIGKILL, which no handler sees, the named temporaries
   in TMPDIR and a hidden name ".OUTPUT.XXXXXX" beside the output (linked
   there in the instant before its rename) may be left, as the README says;
 - within a few seconds, no process of the run's session is left.
Prints "CASE: problem" lines, then "runs: N".
"""
import concurrent.futures
import os
import random
import re
import signal
import subprocess
import sys
import time

from run_dirs import prepare_run, start_run

OLD = b"old text\n"
FIXED = ["SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE",
         "SIGUSR1", "SIGSEGV", "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT",
         "SIGXCPU", "SIGXFSZ", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR", "SIGSYS"]
SIGNALS = [(name, getattr(signal, name)) for name in FIXED if hasattr(signal, name)] + \
    [("SIGRTMIN", signal.SIGRTMIN), ("SIGRTMAX", signal.SIGRTMAX), ("SIGKILL", signal.SIGKILL)]
# How long the processes of a run may outlive its driver.
GRACE = 10.0


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def session_members(session):
    """The processes of SESSION that are not zombies."""
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            fields = stat_fields(int(entry))
            if fields and int(fields[3]) == session and fields[0] != "Z":
                members.append(int(entry))
    return members


def stage_of(driver):
    """A child of DRIVER in its process group, or None."""
    try:
        with open("/proc/%d/task/%d/children" % (driver, driver)) as f:
            children = [int(word) for word in f.read().split()]
    except OSError:
        return None
    for child in children:
        fields = stat_fields(child)
        if fields and int(fields[2]) == driver and fields[0] != "Z":
            return child
    return None


def read_text(directory, name):
    try:
        with open(os.path.join(directory, name), "rb") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    text = text.replace(os.path.abspath(directory + ".tmp").encode(), b"TMPDIR")
    text = text.replace(os.path.abspath(directory).encode(), b"RUN")
    return re.sub(rb"cc[A-Za-z0-9]{6}", b"ccXXXXXX", text)


def run_once(command, output, number, signum=None, to_stage=False, delay=0.0, kept=None):
    """Runs COMMAND in run.NUMBER; returns (status, duration, problems). A
    file of KEPT (name -> text) may be left whole."""
    directory, temporary, environment = prepare_run(number)
    with open(os.path.join(directory, output), "wb") as f:
        f.write(OLD)
    process, started = start_run(command, directory, environment)
    if signum is not None:
        time.sleep(delay)
        target = (stage_of(process.pid) if to_stage else None) or process.pid
        try:
            os.kill(target, signum)
        except ProcessLookupError:
            pass
    try:
        status = process.wait(60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        status = process.wait()
    duration = time.monotonic() - started
    problems = []
    deadline = time.monotonic() + GRACE
    while session_members(process.pid) and time.monotonic() < deadline:
        time.sleep(0.02)
    for member in session_members(process.pid):
        problems.append("process %d remains" % member)
        os.kill(member, signal.SIGKILL)
    killed = signum == signal.SIGKILL
    for name in sorted(os.listdir(temporary)):
        if not killed:
            problems.append("left %s/%s" % (temporary, name))
    for name in sorted(os.listdir(directory)):
        if killed and re.fullmatch(r"\.%s\.[A-Za-z0-9]{6}" % re.escape(output), name):
            continue
        if name != output and (kept is None or name not in kept or
                               read_text(directory, name) != kept[name]):
            problems.append("left %s/%s" % (directory, name))
    return status, duration, problems


def main(argv):
    output, jobs, command = argv[1], int(argv[2]), argv[4:]
    status, duration, problems = run_once(command, output, 0)
    new = read_text("run.0", output)
    if status != 0 or new == OLD:
        print("the unsignalled run failed (%d)" % status)
        return 1
    kept = {name: read_text("run.0", name) for name in os.listdir("run.0") if name != output}
    cases = [(name, signum, to_stage) for name, signum in SIGNALS for to_stage in (False, True)]

    def one(item):
        number, (name, signum, to_stage) = item
        delay = random.uniform(0, 1.1 * duration)
        status, _, found = run_once(command, output, number, signum, to_stage, delay, kept)
        text = read_text("run.%d" % number, output)
        if text not in (OLD, new, None if status != 0 else OLD) or (status == 0 and text != new):
            found.append("%s is %s (status %d)" % (
                output, "gone" if text is None else "neither old nor new", status))
        where = "stage" if to_stage else "driver"
        return ["%s to the %s after %.3fs: %s" % (name, where, delay, p) for p in found]

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for found in pool.map(one, enumerate(cases, 1)):
            problems += found
    for problem in problems:
        print(problem)
    print("runs: %d" % len(cases))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
