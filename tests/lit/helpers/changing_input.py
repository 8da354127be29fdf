"""Changes an input at random moments while runs read it, and checks what
the runs give.

  changing_input.py TRIALS -- CMD...

CMD reads the file input.c in its working directory and writes out.i there
(for example "orv++ -E -P input.c -o out.i"). The script makes old.c, a
text large enough to be read through a mapping, and the texts another
program may leave in its place: new.c, of the same size with other names,
and half.c, the first half of old.c; undisturbed runs of CMD on each give
the outputs a run may end with. Each trial runs CMD in a directory run.N of
its own on a copy of old.c, with TMPDIR run.N.tmp. Once a process of the run
has the input mapped, and after a delay drawn within the time that an
undisturbed run takes, input.c is changed, by turns: rewritten in place with
the text of new.c; truncated and written again with it, as a shell
redirection does; cut short to half.c. Or only its status changes, as
backup tools and generators do, and its text stays: a hard link to it is
made and removed; its mode becomes 600 and then 644 again; a copy of new.c
is renamed over its name (the open file keeps the old text).

A run ends either with status 0 and an out.i that the text before or after
the change gives, or with status 1, "input.c changed while being read" on
standard error and no out.i ("status: run.N N" otherwise, "output:" for an
output that is neither text's). When only the status changed, the run ends
with status 0 and the output of the text before. Nothing else may be left in run.N or in
run.N.tmp ("left: run.N/NAME"). Prints "trials: N" and then those lines.
"""
import os
import random
import shutil
import subprocess
import sys
import time

LINES = 160000
MESSAGE = b"input.c changed while being read"


def make_inputs():
    with open("old.c", "w") as old, open("new.c", "w") as new:
        for i in range(LINES):
            old.write("int old_%07d;\n" % i)
            new.write("int new_%07d;\n" % i)
    with open("old.c", "rb") as old, open("half.c", "wb") as half:
        half.write(old.read()[: os.path.getsize("old.c") // 2])


def output_of(command, text):
    """The output of an undisturbed run on TEXT, and the time it took."""
    directory = "reference." + text
    os.mkdir(directory)
    shutil.copy(text, os.path.join(directory, "input.c"))
    start = time.monotonic()
    subprocess.run(command, cwd=directory, check=True)
    took = time.monotonic() - start
    with open(os.path.join(directory, "out.i"), "rb") as output:
        return output.read(), took


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as listed:
            return [int(child) for child in listed.read().split()]
    except OSError:
        return []


def maps_input(pid, path):
    """Whether PID or a process below it has PATH mapped."""
    try:
        with open("/proc/%d/maps" % pid) as maps:
            if path in maps.read():
                return True
    except OSError:
        return False
    return any(maps_input(child, path) for child in children(pid))


def change(path, kind):
    if kind == 0:
        with open("new.c", "rb") as new, open(path, "r+b") as target:
            target.write(new.read())
    elif kind == 1:
        with open("new.c", "rb") as new, open(path, "wb") as target:
            target.write(new.read())
    elif kind == 2:
        os.truncate(path, os.path.getsize("half.c"))
    elif kind == 3:
        os.link(path, path + ".snap")
        os.unlink(path + ".snap")
    elif kind == 4:
        os.chmod(path, 0o600)
        os.chmod(path, 0o644)
    else:
        shutil.copy("new.c", path + ".new")
        os.rename(path + ".new", path)


def main():
    trials = int(sys.argv[1])
    command = sys.argv[sys.argv.index("--") + 1:]
    make_inputs()
    old, took = output_of(command, "old.c")
    new, _ = output_of(command, "new.c")
    half, _ = output_of(command, "half.c")
    after = (new, new, half, old, old, old)
    kinds = len(after)
    problems = []
    for trial in range(kinds * trials):
        kind = trial % kinds
        directory = "run.%d" % trial
        temporary = directory + ".tmp"
        os.mkdir(directory)
        os.mkdir(temporary)
        path = os.path.abspath(os.path.join(directory, "input.c"))
        shutil.copy("old.c", path)
        environment = dict(os.environ, TMPDIR=os.path.abspath(temporary))
        run = subprocess.Popen(command, cwd=directory, env=environment, stderr=subprocess.PIPE)
        while run.poll() is None and not maps_input(run.pid, path):
            time.sleep(0.002)
        if run.poll() is None:
            time.sleep(random.uniform(0, took))
            change(path, kind)
        errors = run.communicate()[1]
        output_name = os.path.join(directory, "out.i")
        if run.returncode == 0:
            with open(output_name, "rb") as output:
                text = output.read()
            if text != old and text != after[kind]:
                problems.append("output: %s" % directory)
        elif (kind >= 3 or run.returncode != 1 or MESSAGE not in errors or
              os.path.exists(output_name)):
            problems.append("status: %s %d" % (directory, run.returncode))
            sys.stderr.buffer.write(errors)
        for name in sorted(os.listdir(directory)):
            if name not in ("input.c", "out.i"):
                problems.append("left: %s/%s" % (directory, name))
        for name in sorted(os.listdir(temporary)):
            problems.append("left: %s/%s" % (temporary, name))
        shutil.rmtree(directory)
        shutil.rmtree(temporary)
    print("trials: %d" % (kinds * trials))
    for problem in problems:
        print(problem)


main()
