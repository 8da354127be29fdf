"""The directories and environment of one run of a trial loop: "run.N" as its
working directory and "run.N.tmp" as its TMPDIR, both made anew. Built with
the sanitizers, a program's leak check at its end runs in a process of its
own that a signal to the program outlives by a moment; these runs go without
it (the other tests check leaks), so that the run's group holds only the
driver and its stages."""
import os
import subprocess
import time


def prepare_run(number):
    """(directory, temporary directory, environment) of run NUMBER."""
    directory = "run.%d" % number
    temporary = directory + ".tmp"
    os.makedirs(directory)
    os.makedirs(temporary)
    environment = dict(os.environ, TMPDIR=os.path.abspath(temporary))
    options = environment.get("ASAN_OPTIONS")
    environment["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
    return directory, temporary, environment


def start_run(command, directory, environment):
    """Starts COMMAND, "{}" standing for DIRECTORY's full name, in DIRECTORY
    with ENVIRONMENT, in a session of its own and with the signals' default
    actions whatever the caller has; (process, start time)."""
    command = [word.replace("{}", os.path.abspath(directory)) for word in command]
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=directory, env=environment, start_new_session=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               restore_signals=True)
    return process, started
