"""Runs the driver as one unprivileged user (the victim) while a second one
(the attacker) does what a user sharing a folder with them can, and checks
that nothing of the run comes within the attacker's reach.

  adversary.py AS_USER ORV           (as root) runs the table
  adversary.py --watch SECONDS [--swap NAME OTHER...] DIR...
                                     (as the attacker) the attack

The attacker, for the time of a run, replaces every file named "cc..." that
shows in DIR (the folders it can write) by a symbolic link, or by a hard
link, to a file: the victim's private file, or one of the attacker's own,
whose text the run would then give away; with --swap, it also keeps
exchanging NAME (a link or a folder) with each OTHER by renames, so that
what a run reaches by the name changes under it. The cases:
 - a folder "c:" of the attacker in the shared sticky folder that is the
   run's working directory, with TMPDIR, TMP and TEMP unset;
 - "c:" a link of the attacker there to a private folder of the victim,
   re-pointed at a folder of the attacker's during the run: the run may
   take the victim's folder, by its real name only, or none;
 - TMPDIR a private folder of the victim inside a folder that the
   attacker may write, renamed away and replaced by the attacker's own
   during the run: never taken;
 - TMPDIR a folder of the attacker, or one that everyone may write without
   the sticky bit (the run must not take them), or the shared sticky folder
   itself (taken: there the attacker can replace nothing of the victim's);
 - another user's file in the sticky folder as the output, of a run that
   fails (left as it was) and of one that succeeds (written in place);
 - the victim's runs and the attacker's failing runs writing the same output
   at once in a folder that both may write: the output is always the whole
   text of one of the victim's runs;
and in each: the run's status, the victim's private file unchanged, the
attacker's files unchanged, the output whole, and no temporary file of the
run's in the attacker's folders. Prints "CASE: problem" lines, then
"cases: N".
"""
import os
import shutil
import signal
import subprocess
import sys
import time

SOURCE = "".join("#define M%d(x) x + %d\nint v%d = M%d(1);\n" % (i, i, i, i) for i in range(3000))


def swap(name, others):
    """Exchanges NAME with each of OTHERS in turn (by way of a spare name in
    the same folder), so that NAME keeps leading somewhere else."""
    spare = name + ".swap"
    for other in others:
        try:
            os.rename(name, spare)
            os.rename(other, name)
            os.rename(spare, other)
        except OSError:
            pass


def watch(seconds, directories):
    """The attack, as the attacker, for SECONDS."""
    swapped = []
    if directories[0] == "--swap":
        end = next(i for i, word in enumerate(directories) if word == "--")
        swapped, directories = directories[1:end], directories[end + 1:]
    bait = os.path.join(directories[0], "bait")
    deadline = time.monotonic() + seconds
    secret = os.environ["VICTIM_SECRET"]
    round = 0
    while time.monotonic() < deadline:
        if swapped:
            swap(swapped[0], swapped[1:])
        for directory in directories:
            try:
                names = os.listdir(directory)
            except OSError:
                continue
            for name in names:
                if not name.startswith("cc"):
                    continue
                round += 1
                spare = os.path.join(directory, ".spare%d" % round)
                try:
                    if round % 2:
                        os.symlink(secret, spare)
                    else:
                        os.link(bait, spare)
                    os.rename(spare, os.path.join(directory, name))
                except OSError:
                    pass
        time.sleep(0.001)


class Table:
    def __init__(self, as_user, orv):
        self.as_user = as_user
        self.orv = orv
        self.problems = []
        self.cases = 0
        self.base = os.path.abspath("adversary")
        self.victim = [sys.executable, as_user]
        self.attacker = [sys.executable, as_user, "--second"]

    def ids(self, who):
        return [int(word) for word in subprocess.check_output(who + ["--ids"]).split()]

    def give(self, who, path, mode):
        subprocess.check_call(who + ["--chown", path])
        os.chmod(path, mode)

    def setup(self):
        shutil.rmtree(self.base, ignore_errors=True)
        os.makedirs(self.base)
        os.chmod(self.base, 0o755)
        self.home = os.path.join(self.base, "home")
        os.makedirs(self.home)
        for name, text in (("long.c", SOURCE), ("bad.c", "#error stop\n"), ("a.c", "int a;\n"),
                           ("m.c", "int main;\n"), ("secret", "secret\n")):
            with open(os.path.join(self.home, name), "w") as f:
                f.write(text)
            self.give(self.victim, os.path.join(self.home, name), 0o600)
        self.give(self.victim, self.home, 0o700)
        self.shared = os.path.join(self.base, "shared")
        os.makedirs(self.shared)
        os.chmod(self.shared, 0o1777)

    def attacker_folder(self, name, owner, mode):
        path = os.path.join(self.shared, name)
        os.makedirs(path)
        with open(os.path.join(path, "bait"), "w") as f:
            f.write("attacker\n")
        if owner is not None:
            subprocess.check_call(owner + ["--chown", path, os.path.join(path, "bait")])
        os.chmod(os.path.join(path, "bait"), 0o644)
        os.chmod(path, mode)
        return path

    def run(self, arguments, environment, watched=(), swapped=()):
        """Runs the driver as the victim in the shared folder, the attacker
        watching WATCHED and swapping SWAPPED; returns (status, standard
        error)."""
        attack = None
        if watched:
            env = dict(os.environ, VICTIM_SECRET=os.path.join(self.home, "secret"))
            swap = ["--swap"] + list(swapped) + ["--"] if swapped else []
            attack = subprocess.Popen(self.attacker + ["--", sys.executable, __file__, "--watch",
                                                       "30"] + swap + list(watched), env=env,
                                      cwd=self.shared, start_new_session=True,
                                      stdout=subprocess.DEVNULL)
        env = {key: value for key, value in os.environ.items()
               if key not in ("TMPDIR", "TMP", "TEMP")}
        env.update(environment)
        # Ctrl-C reaches the driver even where the test runner ignores it.
        result = subprocess.run(self.victim + ["--", self.orv] + arguments, cwd=self.shared,
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        if attack is not None:
            os.killpg(attack.pid, signal.SIGKILL)
            attack.wait()
        return result.returncode, result.stderr.decode(errors="replace")

    def check(self, case, condition, problem):
        if not condition:
            self.problems.append("%s: %s" % (case, problem))

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def temporary_folder_case(self, case, folder, environment, taken, swapped=(),
                              attacked=None):
        """A run with FOLDER (whose name shows in the run's temporary names
        when it is taken) as the place for temporaries, taken or not as
        TAKEN says (None: either, as the swaps decide); the attacker watches
        ATTACKED (FOLDER when None) and swaps SWAPPED."""
        self.cases += 1
        output = os.path.join(self.home, "long.o")
        attacked = attacked or folder
        status, stderr = self.run(["-v", "-c", os.path.join(self.home, "long.c"), "-o", output],
                                  environment, [attacked], swapped)
        self.check(case, status == 0, "status %d: %s" % (status, stderr[-300:]))
        self.check(case, self.read(os.path.join(self.home, "secret")) == b"secret\n",
                   "the victim's private file changed")
        # The attack may have ended in the middle of a swap: the folders are
        # wherever the names (the spare one included) lead now.
        names = {folder, attacked, *swapped, *(name + ".swap" for name in swapped)}
        places = {os.path.realpath(name) for name in names if os.path.isdir(name)}
        baits = [self.read(os.path.join(place, "bait")) for place in places]
        self.check(case, b"attacker\n" in baits and set(baits) <= {b"attacker\n", None},
                   "the attacker's file changed")
        text = self.read(output) or b""
        self.check(case, text.startswith(b"\x7fELF"), "the object is not whole")
        used = "%s/cc" % os.path.basename(folder) in stderr
        if taken is not None:
            self.check(case, used == taken,
                       "the folder was %s" % ("not taken" if taken else "taken"))
        # Temporary names lie under the real name of the folder taken.
        self.check(case, "c:/cc" not in stderr, "a temporary name went through c:")
        # The attacker's own "cc" names (a link put at a name the run has
        # just removed) are the attacker's to leave.
        victim_uid = self.ids(self.victim)[0]
        for place in places:
            left = [name for name in os.listdir(place) if name.startswith("cc")
                    and os.lstat(os.path.join(place, name)).st_uid == victim_uid]
            self.check(case, not left, "left " + " ".join(left))
        if os.path.exists(output):
            os.unlink(output)

    def run_table(self):
        self.setup()
        attacker_c = self.attacker_folder("c:", self.attacker, 0o777)
        self.temporary_folder_case("c: of the attacker", attacker_c, {}, False)
        os.rename(attacker_c, os.path.join(self.shared, "old-c"))
        folder = self.attacker_folder("theirs", self.attacker, 0o777)
        self.temporary_folder_case("TMPDIR of the attacker", folder, {"TMPDIR": folder}, False)
        folder = self.attacker_folder("open", None, 0o777)
        self.temporary_folder_case("TMPDIR that everyone may write", folder,
                                   {"TMPDIR": folder}, False)
        folder = self.attacker_folder("grouped", self.victim, 0o770)
        self.temporary_folder_case("TMPDIR that its group may write", folder,
                                   {"TMPDIR": folder}, False)
        bait = os.path.join(self.shared, "bait")
        with open(bait, "w") as f:
            f.write("attacker\n")
        subprocess.check_call(self.attacker + ["--chown", bait])
        self.temporary_folder_case("TMPDIR the shared sticky folder", self.shared,
                                   {"TMPDIR": self.shared}, True)
        own = self.attacker_folder("own", self.victim, 0o700)
        self.temporary_folder_case("TMPDIR of the victim", own, {"TMPDIR": own}, True)

        # "c:" a link of the attacker to the victim's private folder, which
        # the attacker re-points at a folder of its own during the run: the
        # run takes the victim's folder, by its real name, or none, as the
        # link leads when the run looks.
        target = os.path.join(self.home, "ctarget")
        os.makedirs(target)
        self.give(self.victim, target, 0o700)
        theirs = self.attacker_folder("c-theirs", self.attacker, 0o777)
        link, other = os.path.join(self.shared, "c:"), os.path.join(self.shared, "c-other")
        os.symlink(target, link)
        os.symlink(theirs, other)
        subprocess.check_call(self.attacker + ["--chown", link, other])
        self.temporary_folder_case("c: a link of the attacker", target, {}, None,
                                   [link, other], theirs)
        for name in (link, other, link + ".swap"):
            if os.path.lexists(name):
                os.unlink(name)

        # TMPDIR a private folder of the victim in a folder that the
        # attacker may write, renamed away and replaced during the run.
        parent = self.attacker_folder("parent", self.attacker, 0o777)
        work = os.path.join(parent, "work")
        os.makedirs(work)
        self.give(self.victim, work, 0o700)
        replacement = self.attacker_folder("parent/replacement", self.attacker, 0o777)
        self.temporary_folder_case("TMPDIR renamed under the run", work, {"TMPDIR": work}, False,
                                   [work, replacement], replacement)

        # Another user's file in the sticky folder.
        self.cases += 1
        case = "another user's file in the sticky folder"
        other = os.path.join(self.shared, "other.i")
        with open(other, "w") as f:
            f.write("OLD\n")
        subprocess.check_call(self.attacker + ["--chown", other])
        os.chmod(other, 0o666)
        inode = os.stat(other).st_ino
        status, _ = self.run(["-E", os.path.join(self.home, "bad.c"), "-o", other], {})
        self.check(case, status != 0, "the failing run succeeded")
        self.check(case, self.read(other) == b"OLD\n", "the failing run did not leave it")
        status, stderr = self.run(["-E", "-P", os.path.join(self.home, "a.c"), "-o", other], {})
        self.check(case, status == 0, "status %d: %s" % (status, stderr[-300:]))
        self.check(case, self.read(other) == b"int a;\n", "not written")
        attacker_uid = self.ids(self.attacker)[0]
        self.check(case, os.stat(other).st_ino == inode and os.stat(other).st_uid == attacker_uid,
                   "not written in place")
        self.concurrent_case()
        self.locked_folder_cases()
        self.read_only_own_case()
        for problem in self.problems:
            print(problem)
        print("cases: %d" % self.cases)


    def locked_folder_cases(self):
        """Outputs in a folder of the attacker's that the victim may not
        write, each a file of the attacker's: a read-only one is refused and
        left as it was; one the victim may write keeps its old text when any
        command fails or the driver is interrupted after one, and a good run
        writes it in place (the folder takes no temporary)."""
        folder = self.attacker_folder("locked", self.attacker, 0o755)
        m = os.path.join(self.home, "m.c")
        cases = [
            ("read-only", {}, ["-E", "-P", os.path.join(self.home, "a.c")], "ro.i", 0o644),
            ("ckernplus fails", {"ORV_STAGE_EXIT": "ckernplus:1"}, ["-c", m], "m.o", 0o666),
            ("linkhub fails", {"ORV_STAGE_EXIT": "linkhub:1"}, [m], "prog", 0o666),
            ("exestub fails", {"ORV_STAGE_EXIT": "exestub:1"}, [m], "prog", 0o666),
            ("INT after linkhub", {"ORV_STAGE_SIGNAL_PARENT": "linkhub:INT"}, [m], "prog", 0o666),
            ("good", {}, [m], "prog", 0o666),
        ]
        attacker_uid = self.ids(self.attacker)[0]
        for name, setting, arguments, output, mode in cases:
            self.cases += 1
            case = "a folder of the attacker's, " + name
            target = os.path.join(folder, output)
            with open(target, "w") as f:
                f.write("OLD\n")
            subprocess.check_call(self.attacker + ["--chown", target])
            os.chmod(target, mode)
            inode = os.stat(target).st_ino
            status, stderr = self.run(["-nostdlib"] + arguments + ["-o", target], setting)
            good = name == "good"
            self.check(case, (status == 0) == good, "status %d: %s" % (status, stderr[-300:]))
            if name == "read-only":
                self.check(case, "cannot write" in stderr and "Permission denied" in stderr,
                           "not refused: " + stderr[-300:])
            text = self.read(target) or b""
            self.check(case, text.startswith(b"MZ") if good else text == b"OLD\n",
                       "holds %r" % text[:8])
            after = os.stat(target)
            self.check(case, after.st_ino == inode and after.st_uid == attacker_uid and
                       after.st_mode & 0o7777 == mode, "not written in place")
        left = sorted(set(os.listdir(folder)) - {"bait", "ro.i", "m.o", "prog"})
        self.check("a folder of the attacker's", not left, "left " + " ".join(left))

    def read_only_own_case(self):
        """The victim's own object of mode 444, in a folder of the victim's:
        each output kind refuses it and leaves it as it was."""
        folder = os.path.join(self.shared, "mine")
        os.makedirs(folder)
        self.give(self.victim, folder, 0o755)
        m = os.path.join(self.home, "m.c")
        for arguments in (["-c", m], ["-E", m], ["-S", m], ["-nostdlib", m]):
            self.cases += 1
            case = "the victim's read-only output, " + arguments[0]
            target = os.path.join(folder, "ro.o")
            with open(target, "w") as f:
                f.write("OLD\n")
            self.give(self.victim, target, 0o444)
            status, stderr = self.run(arguments + ["-o", target], {})
            self.check(case, status != 0 and "Permission denied" in stderr,
                       "not refused (%d): %s" % (status, stderr[-300:]))
            after = os.stat(target)
            self.check(case, self.read(target) == b"OLD\n" and after.st_mode & 0o7777 == 0o444,
                       "replaced: mode %o" % (after.st_mode & 0o7777))
            os.unlink(target)

    def concurrent_case(self):
        self.cases += 1
        case = "a concurrent failing run of the attacker"
        folder = self.attacker_folder("both", None, 0o777)
        output = os.path.join(folder, "out.i")
        good = ["-E", "-P", os.path.join(self.home, "a.c"), "-o", output]
        bad = os.path.join(folder, "bad.c")
        with open(bad, "w") as f:
            f.write("#error stop\n")
        os.chmod(bad, 0o644)
        env = {key: value for key, value in os.environ.items()
               if key not in ("TMPDIR", "TMP", "TEMP")}
        for trial in range(6):
            runs = []
            for n in range(8):
                who, arguments = (self.attacker, ["-E", bad, "-o", output]) if n % 2 \
                    else (self.victim, good)
                runs.append(subprocess.Popen(who + ["--", self.orv] + arguments, cwd=folder,
                                             env=env, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
            for run in runs:
                run.wait()
            self.check(case, self.read(output) == b"int a;\n",
                       "trial %d: the output is not a whole text of the victim's" % trial)


def main(argv):
    if argv[1] == "--watch":
        watch(float(argv[2]), argv[3:])
        return 0
    Table(argv[1], argv[2]).run_table()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
