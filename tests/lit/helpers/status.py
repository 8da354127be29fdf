"""Runs a command, then prints how it ended on standard output:
"status: exit N" or "status: signal SIGNAME". Always exits 0, so that a lit
RUN line can check an exact exit status or signal with FileCheck."""
import signal
import subprocess
import sys

if len(sys.argv) < 2:
    sys.exit("usage: status.py COMMAND [ARGUMENT...]")
sys.stdout.flush()
code = subprocess.run(sys.argv[1:]).returncode
if code < 0:
    print("status: signal " + signal.Signals(-code).name)
else:
    print("status: exit %d" % code)
