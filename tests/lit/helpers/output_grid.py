"""The grid of outputs: each run kind (-c, -S, -save-temps, -save-temps=obj,
-MD, a link) over each kind of output (new, an existing file, one with a
second hard link, another user's file in a sticky folder), good, with each
of its commands failing and with Ctrl-C (SIGINT to the driver) after each
command; run with the stand-ins and again with -B programs of the test's own
(an assembler and a post-link step that exec the host's or the stand-in's,
a compiler proper that writes its output with a plain copy).

  output_grid.py ORV STAGE

After each run: every object and program holds this run's code or its old
text, never an older file's (an a.i and a.s of an older run, with a
symbol of their own, lie beside); a file with a second link and
another user's file are never removed and keep their link and owner; a new
or lone file of a failed run is old or gone; the -MD dependency file is new
when the object is; the -save-temps files of the commands that ended well
stay, with this run's text; nothing else is left in the folder or in
TMPDIR. Prints "CASE: problem" lines, then "runs: N".
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys

OLD = b"OLD\n"
OTHER_UID = 4242

MODES = {
    "-c": (["-c", "a.c", "-o", "a.o"], "a.o", [], None),
    "-S": (["-S", "a.c", "-o", "a.s"], "a.s", [], None),
    "-save-temps": (["-save-temps", "-c", "a.c"], "a.o", [(0, "a.ii"), (1, "a.s")], None),
    "-save-temps=obj": (["-save-temps=obj", "-c", "a.c", "-o", "obj/a.o"], "obj/a.o",
                        [(0, "obj/a.ii"), (1, "obj/a.s")], None),
    "-MD": (["-c", "-MD", "a.c", "-o", "a.o"], "a.o", [], "a.d"),
    "link": (["-nostdlib", "a.c", "-o", "prog"], "prog", [], None),
}

B_SCRIPTS = {
    "as": """#!/bin/sh
[ "$GRID_FAIL" = as ] && exit 3
/usr/bin/as "$@" || exit $?
[ "$GRID_INT" = as ] && kill -INT $PPID
exit 0
""",
    "exestub": """#!/bin/sh
[ "$GRID_FAIL" = exestub ] && exit 3
"$GRID_STAGE"/moxit/bin/exestub "$@" || exit $?
[ "$GRID_INT" = exestub ] && kill -INT $PPID
exit 0
""",
    # A compiler proper that writes its output with a plain copy, in place.
    "ckernplus": """#!%s
import os, shutil, signal, subprocess, sys
args = sys.argv[1:]
if os.environ.get("GRID_FAIL") == "ckernplus":
    sys.exit(3)
out = args[args.index("-o") + 1] if "-o" in args else None
if out is not None:
    args[args.index("-o") + 1] = out + ".grid-tmp"
status = subprocess.call([os.environ["GRID_STAGE"] + "/libexec/orv/moxit/10/ckernplus"] + args)
if status == 0 and out is not None:
    with open(out + ".grid-tmp", "rb") as f, open(out, "wb") as g:
        shutil.copyfileobj(f, g)
if out is not None and os.path.exists(out + ".grid-tmp"):
    os.unlink(out + ".grid-tmp")
if status == 0 and os.environ.get("GRID_INT") == "ckernplus":
    os.kill(os.getppid(), signal.SIGINT)
sys.exit(status)
""" % sys.executable,
}


def commands(orv, arguments, env, folder):
    """The programs of the run in FOLDER, in order (from -###)."""
    listing = subprocess.run([orv, "-###"] + arguments, env=env, cwd=folder,
                             stderr=subprocess.PIPE, stdout=subprocess.DEVNULL).stderr.decode()
    # Each word is listed in double quotes: a blank inside one is no break.
    return [os.path.basename(shlex.split(line)[0]) for line in listing.splitlines()
            if line.startswith(" ")]


class Grid:
    def __init__(self, orv, stage):
        self.orv, self.stage = orv, stage
        self.problems, self.runs = [], 0
        self.root = os.path.abspath("grid")
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        self.bdir = os.path.join(self.root, "bdir")
        os.makedirs(self.bdir)
        with open(os.path.join(self.root, "a.c"), "w") as f:
            f.write("int a;\n")
        for name, text in B_SCRIPTS.items():
            path = os.path.join(self.bdir, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)

    def prepare(self, folder, target, kind):
        """Makes the output TARGET of KIND in FOLDER; returns what to keep
        checking (the second name, the owner)."""
        path = os.path.join(folder, target)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "new":
            return None
        if kind == "other":
            os.chmod(os.path.dirname(path), 0o1777)
        with open(path, "wb") as f:
            f.write(OLD)
        if kind == "linked":
            os.link(path, os.path.join(self.root, "second-name"))
        if kind == "other":
            os.chown(path, OTHER_UID, OTHER_UID)
            os.chmod(path, 0o666)
        return kind

    def one(self, mode, kind, variant, failing, interrupted):
        self.runs += 1
        arguments, target, kept, depfile = MODES[mode]
        case = "%s over %s, %s, %s" % (mode, kind, variant,
                                      "good" if not (failing or interrupted) else
                                      ("%s fails" % failing if failing else
                                       "Ctrl-C after %s" % interrupted))
        folder = os.path.join(self.root, "run")
        shutil.rmtree(folder, ignore_errors=True)
        for name in ("second-name",):
            if os.path.exists(os.path.join(self.root, name)):
                os.unlink(os.path.join(self.root, name))
        os.makedirs(os.path.join(folder, "tmp"))
        with open(os.path.join(folder, "a.c"), "w") as f:
            f.write("int a;\n")
        self.prepare(folder, target, kind)
        # An older run's intermediate files.
        for name in ("a.ii", "a.s", "obj/a.ii", "obj/a.s"):
            if name != target:
                os.makedirs(os.path.dirname(os.path.join(folder, name)) or folder, exist_ok=True)
                with open(os.path.join(folder, name), "w") as f:
                    f.write("int stale_symbol;\n" if name.endswith(".ii") else
                            "\t.globl stale_symbol\n\t.data\nstale_symbol:\n\t.long 1\n")
        env = dict(os.environ, TMPDIR=os.path.join(folder, "tmp"), GRID_STAGE=self.stage)
        extra = ["-B", self.bdir + "/"] if variant == "-B programs" else []
        if failing:
            if variant == "-B programs" and failing in B_SCRIPTS:
                env["GRID_FAIL"] = failing
            elif failing == "as":
                extra.append("-Wa,--no-such-option")
            else:
                env["ORV_STAGE_EXIT"] = failing + ":1"
        if interrupted:
            if variant == "-B programs" and interrupted in B_SCRIPTS:
                env["GRID_INT"] = interrupted
            else:
                env["ORV_STAGE_SIGNAL_PARENT"] = interrupted + ":INT"
        programs = commands(self.orv, arguments + extra, env, folder)
        # Ctrl-C reaches the driver even where the test runner ignores it.
        status = subprocess.call([self.orv] + arguments + extra, cwd=folder, env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.check(case, variant, folder, target, kind, kept, depfile, status, programs,
                   failing, interrupted)

    def check(self, case, variant, folder, target, kind, kept, depfile, status, programs,
              failing, interrupted):
        good = not failing and not interrupted
        problems = []
        path = os.path.join(folder, target)
        text = open(path, "rb").read() if os.path.exists(path) else None
        # What the older a.i and a.s hold is an older file's code.
        older = b"stale_symbol" in (text or b"")
        new = text is not None and text != OLD and not older
        if older:
            problems.append("%s holds an older file's code" % target)
        if good and (status != 0 or not new):
            problems.append("status %d, %s not this run's" % (status, target))
        if not good:
            last = interrupted is not None and interrupted == programs[-1]
            if status == 0:
                problems.append("the run succeeded")
            if text is None and kind in ("linked", "other"):
                problems.append("%s removed" % target)
            elif text is not None and text != OLD and not (new and last):
                problems.append("%s neither old nor gone: %r" % (target, text[:16]))
        # The project's own programs keep a second link and an owner; a
        # program of the user's (here the host's assembler) may not.
        own_programs = variant == "stand-ins" or not target.endswith(".o")
        if kind == "linked" and own_programs and os.path.exists(path):
            if os.stat(path).st_ino != os.stat(os.path.join(self.root, "second-name")).st_ino:
                problems.append("the second link broken")
        if kind == "other" and own_programs and os.path.exists(path) and \
                os.stat(path).st_uid != OTHER_UID:
            problems.append("the other user's file replaced")
        if depfile and new and not os.path.exists(os.path.join(folder, depfile)):
            problems.append("a new object without its dependency file")
        # The -save-temps files of commands that ended well stay.
        stop = len(programs) if good else next(
            (i for i, p in enumerate(programs) if p == (failing or interrupted)), len(programs))
        for index, name in kept:
            if index < stop or (interrupted and index == stop):
                kept_text = open(os.path.join(folder, name), "rb").read()
                if b"stale_symbol" in kept_text:
                    problems.append("%s is not this run's" % name)
        left = [n for n in os.listdir(os.path.join(folder, "tmp"))]
        left += [n for n in os.listdir(folder) if n.startswith(".") or n.endswith(".grid-tmp")]
        if left:
            problems.append("left %s" % " ".join(sorted(left)))
        self.problems += ["%s: %s" % (case, p) for p in problems]

    def run(self):
        kinds = ["new", "existing", "linked"] + (["other"] if os.geteuid() == 0 else [])
        for variant in ("stand-ins", "-B programs"):
            for mode in MODES:
                env = dict(os.environ, GRID_STAGE=self.stage)
                extra = ["-B", self.bdir + "/"] if variant == "-B programs" else []
                programs = commands(self.orv, MODES[mode][0] + extra, env, self.root)
                for kind in kinds:
                    self.one(mode, kind, variant, None, None)
                    for program in dict.fromkeys(programs):
                        self.one(mode, kind, variant, program, None)
                        # The stand-in as takes no test control.
                        if variant != "stand-ins" or program != "as":
                            self.one(mode, kind, variant, None, program)
        for problem in self.problems:
            print(problem)
        print("runs: %d" % self.runs)


if __name__ == "__main__":
    Grid(sys.argv[1], sys.argv[2]).run()
