"""Interrupts runs of a command while they write their output.

  interrupt_runs.py [--signals=NAME,...] RUNS PARALLEL -- CMD...

Each run gets a directory of its own, "run.N", which replaces "{}" in CMD,
and starts CMD in a process group of its own, PARALLEL runs at a time. Once a
hidden file (a name beginning with '.', the output's temporary) shows in the
run's directory, the run is writing: at once for one run in two (the file
has only just been made), else after a delay drawn within the time an
uninterrupted run writes, SIGINT, SIGTERM or SIGHUP (in turn) goes to the
whole group, as a terminal's Ctrl-C or a closed session does (--signals:
these signals instead, "QUIT,PIPE"). A run that ends
before it is seen writing, or before its signal, is tried again (up to ten times
RUNS times in all), and so is the uninterrupted run that times the writing
(up to ten times).

Prints "interrupted while writing: N" for the runs that died by their signal,
then "left: run.N/NAME" for each hidden file left in a run's directory.
"""
import os
import random
import signal
import subprocess
import sys
import threading
import time

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def hidden_files(directory):
    return sorted(name for name in os.listdir(directory) if name.startswith("."))


def unnamed_files(directory, root):
    """The unnamed files (O_TMPFILE) that ROOT or a process below it holds
    open in DIRECTORY: "/proc/PID/fd/N" shows them as "DIRECTORY/#INODE
    (deleted)"."""
    prefix = os.path.abspath(directory) + "/#"
    found = []
    pending = [root]
    while pending:
        pid = pending.pop()
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                pending += [int(word) for word in f.read().split()]
            descriptors = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            continue
        for fd in descriptors:
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith(prefix):
                found.append(target)
    return found


def writing(directory, root):
    """True when the run in DIRECTORY (ROOT its first process) writes its
    output: its temporary file shows, named or unnamed."""
    return bool(hidden_files(directory) or unnamed_files(directory, root))


def run_once(command, directory, signum, delay):
    """Runs COMMAND in DIRECTORY; interrupts it DELAY seconds after it is
    seen writing when SIGNUM is given. Returns (seen writing at, ended at,
    status)."""
    os.makedirs(directory, exist_ok=True)
    command = [word.replace("{}", directory) for word in command]
    process = subprocess.Popen(command, start_new_session=True,
                               stderr=subprocess.DEVNULL)
    seen = None
    while process.poll() is None:
        if writing(directory, process.pid):
            seen = time.monotonic()
            break
        time.sleep(0.0005)
    if seen is not None and signum is not None:
        time.sleep(delay)
        try:
            os.killpg(process.pid, signum)
        except ProcessLookupError:
            pass
    status = process.wait()
    return seen, time.monotonic(), status


def main(argv):
    global SIGNALS
    if argv[1].startswith("--signals="):
        SIGNALS = tuple(getattr(signal, "SIG" + name) for name in argv[1][10:].split(","))
        argv = argv[:1] + argv[2:]
    runs = int(argv[1])
    parallel = int(argv[2])
    command = argv[4:]
    # How long an uninterrupted run writes. On a busy machine the polling may
    # miss a short write altogether; the run is then tried again.
    for _ in range(10):
        seen, ended, status = run_once(command, "run.0", None, 0)
        if status != 0 or seen is not None:
            break
    if status != 0 or seen is None:
        print("uninterrupted run: status %d, seen writing: %s" % (status, seen is not None))
        return 1
    span = ended - seen

    lock = threading.Lock()
    state = {"next": 1, "tries": 0, "interrupted": 0, "pending": 0}

    def worker():
        while True:
            with lock:
                if state["interrupted"] + state["pending"] >= runs or state["tries"] >= 10 * runs:
                    return
                state["tries"] += 1
                state["pending"] += 1
                number = state["next"]
                state["next"] += 1
            signum = SIGNALS[number % len(SIGNALS)]
            delay = 0 if number % 2 else random.uniform(0, 0.8 * span)
            seen, _, status = run_once(command, "run.%d" % number, signum, delay)
            with lock:
                state["pending"] -= 1
                if seen is not None and status == -signum:
                    state["interrupted"] += 1

    threads = [threading.Thread(target=worker) for _ in range(parallel)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print("interrupted while writing: %d" % state["interrupted"])
    for number in range(state["next"]):
        directory = "run.%d" % number
        for name in hidden_files(directory):
            print("left: %s/%s" % (directory, name))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
