#!/bin/sh
# What the driver costs on top of the programs it runs, in one run:
#   1. `orv++ -### -c hello.cpp` (the driver alone: it runs no stage) against
#      `/bin/true` (one bare program start);
#   2. `orv++ -c hello.cpp` against running the same stage commands directly,
#      as `orv++ -### -c hello.cpp` prints them;
# then the peak memory of the driver (`-###`) and of a whole `-c` run (which
# includes the stages it waits for), from /usr/bin/time, and the system calls
# of 1, from strace when it is installed.
# The driver's own work is what 1 takes beyond /bin/true, and what 2 takes
# beyond the direct commands and one /bin/true start (the driver's own start).
# Goal: it costs less than half of one /bin/true start, the driver's peak
# memory stays under 8 MiB, and `orv++ -### -c hello.cpp` makes at most 100
# system calls.
# With a second build directory (a tree to compare with, such as the one before
# the file guards), three runs are also compared, each over an output that
# exists already: `-### -c`, `-E -o hello.ii` and `-c` (system calls, forks
# and CPU per run, child processes included, from bench/paired_cpu.py: 20
# rounds that run each tree in turn). Goals: at most 100, 330 and 650
# system calls, at most 0, 1 and 3 forks (-c: the compiler proper, the
# assembler wrapper and the host assembler), CPU at most 1.05 times the other
# tree's.
# Every command runs in the same small environment as the end-to-end tests
# (PATH, the C locale, MOXDIR, TMPDIR), so that the figures do not depend on
# the caller's locale files or search-path variables.
#
# usage: bench/driver_bench.sh [BUILD-DIRECTORY [RUNS [OTHER-BUILD-DIRECTORY]]]
#        (defaults: build, 200 runs of each command, no comparison)
# Needs a built tree (the driver and the staged stage programs), the shell,
# date (coreutils) and /usr/bin/time (Debian package "time"); strace (Debian
# package "strace") for the count of system calls; python3 for the comparison.
set -eu
. "$(dirname "$0")/bench_env.sh"
runs=${2:-200}
scratch_driver driver_bench
cp "$root/examples/hello.cpp" "$work/hello.cpp"
cd "$work"
# The driver finds its installation through MOXDIR: the staged tree. Its
# temporary files and those of the direct commands stay in the work directory.
MOXDIR=$build/stage
TMPDIR=$work
export MOXDIR TMPDIR

# The stage commands of `-c hello.cpp`: the lines of the -### listing that
# start with a blank. Each is one command whose words are bare (letters,
# digits, '_', '-', '.', '/') or in double quotes with a backslash before '"',
# '\' and '$', which the shell reads as they are.
"$orv" -### -c hello.cpp > listing.txt 2>&1 || {
    echo "driver_bench: orv++ -### -c hello.cpp failed:" >&2; cat listing.txt >&2; exit 1; }
grep '^ ' listing.txt > commands.txt || {
    echo "driver_bench: orv++ -### -c hello.cpp printed no stage command:" >&2
    cat listing.txt >&2; exit 1; }
direct_body=$(sed 's/$/ || return 1/' commands.txt)
eval "run_direct() {
$direct_body
}"
run_direct > /dev/null 2>&1 || {
    echo "driver_bench: the stage commands fail when run directly:" >&2; cat commands.txt >&2; exit 1; }
"$orv" -c hello.cpp || { echo "driver_bench: orv++ -c hello.cpp failed" >&2; exit 1; }
[ -f hello.o ] || { echo "driver_bench: orv++ -c hello.cpp left no hello.o" >&2; exit 1; }

now_ns() { date +%s%N; }

# Mean wall time of one run of a command, in microseconds, over $1 runs.
mean_us() {
    n=$1
    shift
    start=$(now_ns)
    i=0
    while [ "$i" -lt "$n" ]; do
        "$@" > /dev/null 2>&1 || { echo "driver_bench: failed: $*" >&2; exit 1; }
        i=$((i + 1))
    done
    end=$(now_ns)
    echo $(( (end - start) / n / 1000 ))
}

min() { [ "$1" -le "$2" ] && echo "$1" || echo "$2"; }

# Peak resident memory of one run, in KiB.
peak_kib() {
    /usr/bin/time -f '%M' -o peak.txt "$@" > /dev/null 2>&1
    cat peak.txt
}

# The runs are made in $rounds rounds that take turns between the four
# commands, so that a change in the machine's load touches all of them alike;
# each figure is the best round's mean. One warm-up pass comes first, so that
# every program is in the page cache.
rounds=5
per_round=$(( (runs + rounds - 1) / rounds ))
mean_us 5 /bin/true > /dev/null
mean_us 5 run_direct > /dev/null
big=999999999
t_true=$big t_dry=$big t_direct=$big t_driver=$big
round=0
while [ "$round" -lt "$rounds" ]; do
    t_true=$(min "$t_true" "$(mean_us "$per_round" /bin/true)")
    t_dry=$(min "$t_dry" "$(mean_us "$per_round" "$orv" -### -c hello.cpp)")
    t_direct=$(min "$t_direct" "$(mean_us "$per_round" run_direct)")
    t_driver=$(min "$t_driver" "$(mean_us "$per_round" "$orv" -c hello.cpp)")
    round=$((round + 1))
done
m_dry=$(peak_kib "$orv" -### -c hello.cpp)
m_full=$(peak_kib "$orv" -c hello.cpp)

# System calls of one run, child processes included: the "total" line of
# strace's summary; "-" without strace.
syscalls() {
    if ! command -v strace > /dev/null 2>&1; then
        echo -
        return
    fi
    strace -f -c -o strace.txt "$@" > /dev/null 2>&1
    awk '$NF == "total" { print $4 }' strace.txt
}
s_true=$(syscalls /bin/true)
s_dry=$(syscalls "$orv" -### -c hello.cpp)

awk -v rounds="$rounds" -v per_round="$per_round" -v tt="$t_true" -v td="$t_dry" -v tdir="$t_direct" -v tdrv="$t_driver" \
    -v md="$m_dry" -v mf="$m_full" -v stages="$(wc -l < commands.txt)" \
    -v st="$s_true" -v sd="$s_dry" 'BEGIN {
    printf "best of %d rounds of %d runs, mean per run in microseconds:\n", rounds, per_round
    printf "  /bin/true                        %8d\n", tt
    printf "  orv++ -### -c hello.cpp          %8d   ratio to /bin/true %.2f\n", td, td / tt
    printf "  the %d stage command(s) directly  %8d\n", stages, tdir
    printf "  orv++ -c hello.cpp               %8d   ratio to direct %.2f\n", tdrv, tdrv / tdir
    own1 = (td - tt) / tt; own2 = (tdrv - tdir - tt) / tt
    printf "driver'\''s own work, in /bin/true starts (goal < 0.50):\n"
    printf "  -### -c, beyond one start            %6.2f %s\n", own1, own1 < 0.5 ? "ok" : "over"
    printf "  -c, beyond its stages and one start  %6.2f %s\n", own2, own2 < 0.5 ? "ok" : "over"
    printf "peak memory (goal < 8 MiB for the driver):\n"
    printf "  orv++ -### -c hello.cpp          %8.2f MiB %s\n", md / 1024, md < 8192 ? "ok" : "over"
    printf "  orv++ -c hello.cpp (with stages) %8.2f MiB\n", mf / 1024
    if (sd == "-") {
        printf "system calls: not counted (strace is missing)\n"
    } else {
        printf "system calls of one run (goal <= 100 for the driver):\n"
        printf "  /bin/true                        %8d\n", st
        printf "  orv++ -### -c hello.cpp          %8d %s\n", sd, sd <= 100 ? "ok" : "over"
    }
}'

[ -n "${3:-}" ] || exit 0
other=$(cd "$3" && pwd)
[ -x "$other/stage/bin/orv++" ] || { echo "driver_bench: no driver at $other/stage/bin/orv++" >&2; exit 1; }

# Forks of one run (fork, vfork and clone calls), from the same summary.
forks() {
    awk '$NF ~ /^(fork|vfork|clone|clone3)$/ { n += $4 } END { print n + 0 }' strace.txt
}

# One line per command: system calls and forks of one run of each tree, then
# the paired CPU figures (bench/paired_cpu.py: this tree and the other in
# turn, the medians of their mean CPU per run in milliseconds and of the
# rounds' ratios).
counts() {
    tree=$1
    shift
    MOXDIR=$tree/stage
    "$tree/stage/bin/orv++" "$@" > /dev/null 2>&1 || true
    s=$(syscalls "$tree/stage/bin/orv++" "$@")
    echo "$s $(forks)"
}

printf 'int x;\n' > hello.ii
pair_rounds=20
echo "against $other (CPU per run: medians of $pair_rounds rounds of $per_round runs of each, taken in turn):"
for args in "-### -c hello.cpp" "-E hello.cpp -o hello.ii" "-c hello.cpp"; do
    # shellcheck disable=SC2086
    this=$(counts "$build" $args)
    # shellcheck disable=SC2086
    that=$(counts "$other" $args)
    # shellcheck disable=SC2086
    cpu=$(python3 "$root/bench/paired_cpu.py" "$per_round" "$pair_rounds" \
        MOXDIR="$build/stage" "$orv" $args -- MOXDIR="$other/stage" "$other/stage/bin/orv++" $args)
    echo "$this $that $cpu" | awk -v args="$args" '{
        printf "  orv++ %-26s calls %5d (other %5d)  forks %d (other %d)  CPU %.2f ms (other %.2f)  ratio %.2f\n",
            args, $1, $3, $2, $4, $5, $6, $7 }'
done
MOXDIR=$build/stage
