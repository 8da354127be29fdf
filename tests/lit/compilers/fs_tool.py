"""File-system fixtures of the compiler tests that lit's shell cannot make.

  fs_tool.py probe-mknod            exit 0 when a character device can be made
  fs_tool.py probe-tmpfs            exit 0 when a private tmpfs can be mounted
  fs_tool.py mknod PATH             a character device like /dev/null
  fs_tool.py mkfifo PATH            a named pipe
  fs_tool.py kind PATH...           "PATH: character device", "regular file",
                                    "symbolic link to character device", ...
  fs_tool.py full-tmpfs DIR -- CMD  mounts a small tmpfs on DIR in a mount
                                    namespace of its own (gone when CMD ends),
                                    fills it, runs CMD, prints "status: exit N"
                                    and then each file left in DIR with its size
  fs_tool.py no-inode-tmpfs DIR FILE... -- CMD
                                    as full-tmpfs, but the tmpfs has room and
                                    no free inode once the empty FILEs are made
  fs_tool.py private-tmpfs DIR -- CMD
                                    runs CMD with an empty tmpfs of its own
                                    mounted on DIR (which may be /dev/shm),
                                    seen by CMD only; exits with its status
  fs_tool.py no-proc -- CMD         runs CMD in a mount namespace of its own
                                    without /proc; exits with its status
"""
import ctypes
import os
import stat
import subprocess
import sys
import tempfile

CLONE_NEWNS = 0x00020000
MS_REC = 0x4000
MS_PRIVATE = 1 << 18


def mount_private_tmpfs(directory, options=b"size=64k"):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return False
    if libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0:
        return False
    return libc.mount(b"tmpfs", directory.encode(), b"tmpfs", 0, options) == 0


def unmount_proc():
    libc = ctypes.CDLL(None, use_errno=True)
    MNT_DETACH = 2
    return (libc.unshare(CLONE_NEWNS) == 0 and
            libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) == 0 and
            libc.umount2(b"/proc", MNT_DETACH) == 0 and not os.path.exists("/proc/self"))


def use_all_inodes(directory):
    count = 0
    try:
        while True:
            open(os.path.join(directory, "filler%d" % count), "wb").close()
            count += 1
    except OSError:
        pass


def run_and_list(directory, command):
    status = subprocess.call(command)
    sys.stderr.flush()
    print("status: exit %d" % status)
    for name in sorted(os.listdir(directory)):
        if not name.startswith("filler"):
            print("left: %s %d" % (name, os.path.getsize(os.path.join(directory, name))))


def fill(directory):
    with open(os.path.join(directory, "filler"), "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 4096)
        except OSError:
            pass


def kind(path):
    mode = os.lstat(path).st_mode
    prefix = ""
    if stat.S_ISLNK(mode):
        prefix = "symbolic link to "
        mode = os.stat(path).st_mode
    for test, name in ((stat.S_ISCHR, "character device"), (stat.S_ISREG, "regular file"),
                       (stat.S_ISFIFO, "named pipe"), (stat.S_ISDIR, "directory")):
        if test(mode):
            return prefix + name
    return prefix + "other"


def main(argv):
    command = argv[1]
    if command == "probe-mknod":
        with tempfile.TemporaryDirectory() as directory:
            try:
                os.mknod(os.path.join(directory, "node"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            except OSError:
                return 1
        return 0
    if command == "probe-tmpfs":
        with tempfile.TemporaryDirectory() as directory:
            pid = os.fork()
            if pid == 0:
                os._exit(0 if mount_private_tmpfs(directory) else 1)
            return 0 if os.waitpid(pid, 0)[1] == 0 else 1
    if command == "mknod":
        os.mknod(argv[2], 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        return 0
    if command == "mkfifo":
        os.mkfifo(argv[2])
        return 0
    if command == "kind":
        for path in argv[2:]:
            print("%s: %s" % (os.path.basename(path), kind(path)))
        return 0
    if command == "full-tmpfs":
        directory = argv[2]
        if argv[3] != "--" or not mount_private_tmpfs(directory):
            print("cannot mount the tmpfs", file=sys.stderr)
            return 1
        fill(directory)
        run_and_list(directory, argv[4:])
        return 0
    if command == "no-inode-tmpfs":
        directory = argv[2]
        separator = argv.index("--")
        if not mount_private_tmpfs(directory, b"size=64k,nr_inodes=16"):
            print("cannot mount the tmpfs", file=sys.stderr)
            return 1
        for name in argv[3:separator]:
            open(os.path.join(directory, name), "wb").close()
        use_all_inodes(directory)
        run_and_list(directory, argv[separator + 1:])
        return 0
    if command == "private-tmpfs":
        if argv[3] != "--" or not mount_private_tmpfs(argv[2], b"size=1m"):
            print("cannot mount the tmpfs", file=sys.stderr)
            return 1
        return subprocess.call(argv[4:])
    if command == "no-proc":
        if argv[2] != "--" or not unmount_proc():
            print("cannot unmount /proc", file=sys.stderr)
            return 1
        return subprocess.call(argv[3:])
    print("unknown command " + command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
