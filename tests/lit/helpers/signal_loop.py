"""Signals runs of a command at random moments and checks what they leave.

  signal_loop.py TRIALS OUTPUTS -- CMD...

Each trial runs CMD in a new directory "run.N" (which replaces "{}" in CMD),
as its working directory, in a process group of its own and with TMPDIR a
directory "run.N.tmp" of its own. After a delay drawn within the time that
an uninterrupted run (run.0) takes, SIGINT, SIGTERM, SIGHUP, SIGQUIT or
SIGPIPE (in turn) goes to the driver alone; one trial in two of SIGINT,
SIGTERM and SIGHUP goes to the whole group instead, as a terminal's Ctrl-C
or a closed session sends it. OUTPUTS names, separated by commas, the files
a run may leave in its directory.

Once the driver has ended, nothing may be left: no process of its group
that is not yet dead ("orphan: run.N PID"), no file in its TMPDIR
("left: run.N.tmp/NAME"), no file in its directory but the outputs
("left: run.N/NAME"), and every output left must be the one that run.0
made ("changed: run.N/NAME"), once the run's own directories and the
random part of temporary names ("ccXXXXXX") are set aside. Prints
"trials: N" and then those lines.

The runs go without the sanitizers' leak check (helpers/run_dirs.py).
"""
import os
import random
import re
import signal
import subprocess
import sys
import time

from run_dirs import prepare_run, start_run

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT, signal.SIGPIPE)
GROUP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def read_output(directory, name):
    """The output NAME of the run in DIRECTORY, with the names of the run's
    temporary files made alike."""
    with open(os.path.join(directory, name), "rb") as output:
        text = output.read()
    text = text.replace(os.path.abspath(directory + ".tmp").encode(), b"TMPDIR")
    text = text.replace(os.path.abspath(directory).encode(), b"RUN")
    return re.sub(rb"cc[A-Za-z0-9]{6}", b"ccXXXXXX", text)


def live_group_members(group):
    """The processes of GROUP that are not zombies."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and fields[0] != "Z":
            members.append(int(entry))
    return members


def run_once(command, number, signum, to_group, delay):
    """Runs COMMAND in run.NUMBER, signalled after DELAY seconds when SIGNUM
    is given; returns the run's duration and the lines of what it left."""
    directory, temporary, environment = prepare_run(number)
    process, started = start_run(command, directory, environment)
    if signum is not None:
        time.sleep(delay)
        try:
            if to_group:
                os.killpg(process.pid, signum)
            else:
                process.send_signal(signum)
        except ProcessLookupError:
            pass
    process.wait()
    duration = time.monotonic() - started
    problems = []
    members = live_group_members(process.pid)
    for member in members:
        problems.append("orphan: %s %d" % (directory, member))
    if members:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for name in sorted(os.listdir(temporary)):
        problems.append("left: %s/%s" % (temporary, name))
    return duration, problems


def main(argv):
    trials = int(argv[1])
    outputs = argv[2].split(",")
    command = argv[4:]
    duration, problems = run_once(command, 0, None, False, 0)
    reference = {}
    for name in sorted(os.listdir("run.0")):
        if name not in outputs:
            problems.append("left: run.0/%s" % name)
            continue
        reference[name] = read_output("run.0", name)
    for number in range(1, trials + 1):
        signum = SIGNALS[number % len(SIGNALS)]
        to_group = signum in GROUP_SIGNALS and (number // len(SIGNALS)) % 2 == 1
        delay = random.uniform(0, 1.2 * duration)
        _, left = run_once(command, number, signum, to_group, delay)
        problems += left
        directory = "run.%d" % number
        for name in sorted(os.listdir(directory)):
            if name not in outputs:
                problems.append("left: %s/%s" % (directory, name))
                continue
            if read_output(directory, name) != reference.get(name):
                problems.append("changed: %s/%s" % (directory, name))
    print("trials: %d" % trials)
    for line in problems:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
