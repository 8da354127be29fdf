"""Runs a command with one of its standard streams closed (descriptor 1 or
2), then prints how it ended on standard output as status.py does:
"status: exit N" or "status: signal SIGNAME"."""
import os
import signal
import subprocess
import sys

if len(sys.argv) < 3 or sys.argv[1] not in ("1", "2"):
    sys.exit("usage: closed_stream.py 1|2 COMMAND [ARGUMENT...]")
closed = int(sys.argv[1])
sys.stdout.flush()
code = subprocess.run(sys.argv[2:], preexec_fn=lambda: os.close(closed)).returncode
if code < 0:
    print("status: signal " + signal.Signals(-code).name)
else:
    print("status: exit %d" % code)
