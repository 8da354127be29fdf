"""Runs orv++ once per line of a table and checks which output it refuses.

  refused_outputs.py ORV < TABLE

Each line of TABLE is "NAME ARGUMENTS...": the run with ARGUMENTS must fail
with the driver's fatal error that NAME, an output, is an input, and leave
every file that was there (contents, links) as it was; NAME "-" means the
run succeeds. Prints each mismatch and ends with status 1 when there is one.
"""
import os
import shlex
import subprocess
import sys


def snapshot():
    files = {}
    for directory, _, names in os.walk("."):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.islink(path):
                files[path] = "link to " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    files[path] = f.read()
    return files


def main(argv):
    failures = 0
    for line in sys.stdin:
        if not line.strip():
            continue
        expected, *arguments = shlex.split(line)
        before = snapshot()
        run = subprocess.run([argv[1]] + arguments, capture_output=True, text=True)
        after = snapshot()
        problems = []
        if expected == "-":
            if run.returncode != 0:
                problems.append("status %d: %s" % (run.returncode, run.stderr.strip()))
        else:
            message = "orv++: fatal error: input file '%s' is the same as output file" % expected
            if run.returncode != 1 or message not in run.stderr.splitlines():
                problems.append("status %d: %s" % (run.returncode, run.stderr.strip()))
            problems += ["changed " + path for path in before if after.get(path) != before[path]]
        for problem in problems:
            print("%s: %s" % (line.strip(), problem))
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
