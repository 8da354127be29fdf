#!/usr/bin/env python3
"""Fails when the driver library defines a writable variable of the run
outside the run state that the driver object owns: every writable object
that `nm` lists in the library must be a row of a group of
src/driver/run_state.def named in ALLOWED_GROUPS. The group `process` is the
allowance: the environment and its exported texts, the diagnostic engine,
the lists of files to delete that the signal and exit handlers read, whether
the exit handler is registered, the host-processor provider that is set
once, and the name of the -v value. An
allowed group must not have become a record.

Usage: check_driver_globals.py NM LIBRARY RUN_STATE_DEF   check the library
       check_driver_globals.py --self-test               check the checker

Writable means a data or zero-filled symbol (nm's B, b, D, d, V, v) outside
the read-only sections after relocation (.data.rel.ro); constant tables
with pointers live there.
"""

import re
import subprocess
import sys

ALLOWED_GROUPS = ("process",)

WRITABLE_TYPES = set("BbDdVv")
READ_ONLY_SECTIONS = (".data.rel.ro", ".rodata")


def groups_of(def_text):
    """Group name -> (is_record, set of row names) from run_state.def."""
    groups = {}
    current = None
    for line in def_text.splitlines():
        text = line.strip()
        match = re.match(r"(group|record) (\w+):", text)
        if match:
            current = match.group(2)
            groups[current] = (match.group(1) == "record", set())
        elif current is not None and "|" in text and not text.startswith(("#", "//")):
            fields = [field.strip() for field in text.split("|")]
            groups[current][1].add(fields[1].split("[", 1)[0])
    return groups


def writable_symbols(nm_text):
    """The demangled names of the writable objects in nm's System V listing,
    without the orv:: namespace."""
    names = set()
    for line in nm_text.splitlines():
        fields = [field.strip() for field in line.split("|")]
        if len(fields) < 7 or fields[2] not in WRITABLE_TYPES:
            continue
        if fields[6].startswith(READ_ONLY_SECTIONS):
            continue
        name = fields[0]
        # Names with two leading underscores are the implementation's: the
        # objects that sanitizer and coverage instrumentation adds.
        if name.startswith("__"):
            continue
        names.add(name[len("orv::"):] if name.startswith("orv::") else name)
    return names


def failures_of(nm_text, def_text):
    groups = groups_of(def_text)
    allowed = set()
    failures = []
    for name in ALLOWED_GROUPS:
        if name not in groups or groups[name][0]:
            failures.append("the allowance %s is not a group of run_state.def" % name)
            continue
        allowed |= groups[name][1]
    for name in sorted(writable_symbols(nm_text) - allowed):
        failures.append("writable variable `%s` outside the run state" % name)
    return failures


def check(nm, library, def_path):
    listing = subprocess.run([nm, "-C", "-f", "sysv", "--defined-only", library],
                             capture_output=True, text=True, check=True).stdout
    if "|" not in listing:
        print("nm listed no symbols of %s" % library)
        return 1
    with open(def_path, encoding="utf-8") as description:
        def_text = description.read()
    failures = failures_of(listing, def_text)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


SELF_TEST_DEF = """
group process: p
int | env | 0 | set
record installation: i
int | sysroot | 0 | set
"""

SELF_TEST_CASES = [
    # (nm rows, run_state.def text, expected number of failures)
    (["orv::env |0|   B  | OBJECT|4| |.bss"], SELF_TEST_DEF, 0),
    (["orv::usage_lines |0|   d  | OBJECT|8| |.data.rel.ro"], SELF_TEST_DEF, 0),
    (["orv::table |0|   R  | OBJECT|8| |.rodata"], SELF_TEST_DEF, 0),
    (["orv::sysroot |0|   B  | OBJECT|8| |.bss"], SELF_TEST_DEF, 1),
    (["orv::counter |0|   b  | OBJECT|4| |.bss"], SELF_TEST_DEF, 1),
    (["__sancov_gen_cov_switch_values.78 |0|   d  | OBJECT|24| |.data"], SELF_TEST_DEF, 0),
    (["__unnamed_12 |0|   d  | OBJECT|16| |.data"], SELF_TEST_DEF, 0),
    (["orv::f()::cache |0|   d  | OBJECT|4| |.data"], SELF_TEST_DEF, 1),
    (["orv::env |0|   D  | OBJECT|4| |.data"], SELF_TEST_DEF.replace("group process", "record process"),
     2),
]


def self_test():
    bad = 0
    for rows, def_text, expected in SELF_TEST_CASES:
        got = len(failures_of("\n".join(rows), def_text))
        if got != expected:
            print("self-test: %r gives %d failures, expected %d" % (rows, got, expected))
            bad += 1
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    return check(sys.argv[1], sys.argv[2], sys.argv[3])


if __name__ == "__main__":
    sys.exit(main())
