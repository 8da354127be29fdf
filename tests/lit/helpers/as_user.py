"""Runs a command as an unprivileged user, made on first use (the tests run
as root). A first argument --second takes a second such user instead.

  as_user.py --probe             exit 0 when the user exists or can be made
  as_user.py --chown PATH...     gives the files to the user
  as_user.py --ids               prints "UID GID"
  as_user.py --name              prints the user's name
  as_user.py -- CMD...           runs CMD as the user, with no other group
"""
import os
import pwd
import shutil
import subprocess
import sys

USERS = ("orv-lit", "orv-lit-b")


def ensure_user(name):
    try:
        return pwd.getpwnam(name)
    except KeyError:
        pass
    # The tests' PATH may leave out the administrator's folders.
    useradd = shutil.which("useradd") or shutil.which("useradd", path="/usr/sbin:/sbin")
    if os.geteuid() != 0 or useradd is None:
        return None
    subprocess.call([useradd, "--system", "--no-create-home", "--shell",
                     "/usr/sbin/nologin", name], stderr=subprocess.DEVNULL)
    try:
        return pwd.getpwnam(name)
    except KeyError:
        return None


def main(argv):
    name = USERS[0]
    if argv[1] == "--second":
        name = USERS[1]
        argv = argv[:1] + argv[2:]
    user = ensure_user(name)
    if user is None:
        print("no unprivileged user can be made", file=sys.stderr)
        return 1
    if argv[1] == "--probe":
        return 0
    if argv[1] == "--name":
        print(user.pw_name)
        return 0
    if argv[1] == "--ids":
        print(user.pw_uid, user.pw_gid)
        return 0
    if argv[1] == "--chown":
        for path in argv[2:]:
            os.chown(path, user.pw_uid, user.pw_gid, follow_symlinks=False)
        return 0

    def drop():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)

    return subprocess.call(argv[argv.index("--") + 1:], preexec_fn=drop)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
