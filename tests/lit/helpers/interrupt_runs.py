"""Runs a command many times and interrupts each run at a random moment.

  interrupt_runs.py RUNS DIRECTORY -- CMD...

Each run starts CMD in a process group of its own and, after a random delay
within the time an uninterrupted run takes, sends SIGINT, SIGTERM or SIGHUP
to the whole group, as a terminal's Ctrl-C or a closed session does. Prints
"interrupted: yes" when at least one run ended by its signal, then
"left: NAME" for each hidden file (a name beginning with '.') in DIRECTORY.
"""
import os
import random
import signal
import subprocess
import sys
import time


def main(argv):
    runs = int(argv[1])
    directory = argv[2]
    command = argv[4:]
    start = time.monotonic()
    subprocess.check_call(command)
    span = time.monotonic() - start
    signals = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
    interrupted = 0
    for _ in range(runs):
        process = subprocess.Popen(command, start_new_session=True,
                                   stderr=subprocess.DEVNULL)
        time.sleep(random.uniform(0, span))
        try:
            os.killpg(process.pid, random.choice(signals))
        except ProcessLookupError:
            pass
        if process.wait() < 0:
            interrupted += 1
    print("interrupted: %s" % ("yes" if interrupted else "no"))
    for name in sorted(os.listdir(directory)):
        if name.startswith("."):
            print("left: " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
