#!/usr/bin/python3
# CPU time per run of two commands, measured in turn: ROUNDS rounds, each
# running command A RUNS times and then command B RUNS times, every run
# through a shell loop whose children's CPU (user + system) the kernel
# reports to wait4 to the microsecond. Prints one line: the median over the
# rounds of A's and of B's mean CPU per run in milliseconds, and the median
# of the rounds' ratios A / B. Taking turns round by round keeps a drift of
# the machine's speed on both sides of each ratio; /usr/bin/time's figures,
# in hundredths of a second, are too coarse for runs of a few milliseconds.
#
# usage: bench/paired_cpu.py RUNS ROUNDS COMMAND-A -- COMMAND-B
#        (each command is its words, after NAME=VALUE words that set its
#        environment as env(1) takes them, without env's own start; its
#        output and diagnostics are thrown away; a failing run stops the
#        measurement with status 1)
import os
import statistics
import subprocess
import sys

LOOP = 'i=0; while [ "$i" -lt "$0" ]; do "$@" > /dev/null 2>&1 || exit 1; i=$((i + 1)); done'


def mean_cpu_ms(runs, command):
    environment = dict(os.environ)
    while command and "=" in command[0] and not command[0].startswith("/"):
        name, value = command[0].split("=", 1)
        environment[name] = value
        command = command[1:]
    child = subprocess.Popen(["/bin/sh", "-c", LOOP, str(runs)] + command, env=environment)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit("paired_cpu: failed: %s" % " ".join(command))
    return (usage.ru_utime + usage.ru_stime) * 1000 / runs


def main(argv):
    if len(argv) < 6 or "--" not in argv[3:]:
        sys.exit("usage: paired_cpu.py RUNS ROUNDS COMMAND-A -- COMMAND-B")
    runs, rounds = int(argv[1]), int(argv[2])
    split = argv.index("--", 3)
    a, b = argv[3:split], argv[split + 1:]
    mean_cpu_ms(1, a)
    mean_cpu_ms(1, b)
    times_a, times_b, ratios = [], [], []
    for _ in range(rounds):
        ta, tb = mean_cpu_ms(runs, a), mean_cpu_ms(runs, b)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb)
    print("%.3f %.3f %.3f" % (statistics.median(times_a), statistics.median(times_b),
                              statistics.median(ratios)))


if __name__ == "__main__":
    main(sys.argv)
