"""Runs a command with its standard error closed, then prints how it ended
on standard output as status.py does: "status: exit N" or
"status: signal SIGNAME"."""
import os
import signal
import subprocess
import sys

if len(sys.argv) < 2:
    sys.exit("usage: closed_stderr.py COMMAND [ARGUMENT...]")
sys.stdout.flush()
code = subprocess.run(sys.argv[1:], preexec_fn=lambda: os.close(2)).returncode
if code < 0:
    print("status: signal " + signal.Signals(-code).name)
else:
    print("status: exit %d" % code)
