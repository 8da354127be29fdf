"""Runs of orv++ writing the same output at once, some of them failing, and
checks that every failing run leaves alone what the others wrote.

  concurrent_runs.py ORV TRIALS RUNS

In each trial out.i holds an old text; RUNS runs start together, every
other one preprocessing a.c into out.i and the rest bad.c, which holds an
#error. Afterwards out.i must be the whole text of a good run, or gone (a
failing run removes an output that changed while it ran), and nothing else
may be left in the directory. Prints "TRIAL: problem" lines and then
"trials: N".
"""
import os
import subprocess
import sys

SOURCE = "".join("int v%d = %d;\n" % (i, i) for i in range(20000))


def main(argv):
    orv, trials, runs = argv[1], int(argv[2]), int(argv[3])
    with open("a.c", "w") as f:
        f.write(SOURCE)
    with open("bad.c", "w") as f:
        f.write(SOURCE + "#error stop\n")
    subprocess.check_call([orv, "-E", "a.c", "-o", "reference.i"])
    with open("reference.i", "rb") as f:
        reference = f.read()
    expected = {"a.c", "bad.c", "reference.i", "out.i"}
    for trial in range(trials):
        with open("out.i", "wb") as f:
            f.write(b"old\n")
        started = [subprocess.Popen([orv, "-E", "bad.c" if n % 2 else "a.c", "-o", "out.i"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                   for n in range(runs)]
        for n, run in enumerate(started):
            stderr = run.communicate()[1].decode(errors="replace")
            if (run.returncode != 0) != bool(n % 2):
                print("%d: run %d ended with %d: %s" % (trial, n, run.returncode, stderr[-200:]))
        try:
            with open("out.i", "rb") as f:
                text = f.read()
        except FileNotFoundError:
            text = None
        if text is not None and text != reference:
            print("%d: out.i is not a good run's" % trial)
        left = set(os.listdir(".")) - expected
        if left:
            print("%d: left %s" % (trial, " ".join(sorted(left))))
    print("trials: %d" % trials)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
