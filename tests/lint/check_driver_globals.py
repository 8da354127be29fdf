#!/usr/bin/env python3
"""Fails when the driver library defines a writable variable of the run
outside the run state that the driver object owns: every writable object
that `nm` lists in the library must be a row of a group of
src/driver/run_state.def named in ALLOWED_GROUPS. The group `process` is the
allowance: the environment and its exported texts, the diagnostic engine,
the lists of files to delete that the signal and exit handlers read, and the
host-processor provider that is set once. The groups in PENDING are still
process-wide until they become records; a group leaves that list once it
is one, and the check fails while the list names a group that has become a
record or defines nothing writable, so that the list always equals the code.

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
PENDING = ("switches",)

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
        names.add(name[len("orv::"):] if name.startswith("orv::") else name)
    return names


def failures_of(nm_text, def_text, pending=PENDING):
    groups = groups_of(def_text)
    found = writable_symbols(nm_text)
    allowed = set()
    failures = []
    for name in ALLOWED_GROUPS + pending:
        if name not in groups:
            failures.append("the group %s is not in run_state.def" % name)
            continue
        is_record, rows = groups[name]
        if name in pending and (is_record or not rows & found):
            failures.append("the group %s is no longer process-wide: take it off PENDING" % name)
        allowed |= rows
    for name in sorted(found - allowed):
        failures.append("writable variable `%s` outside the run state" % name)
    return failures


def check(nm, library, def_path):
    listing = subprocess.run([nm, "-C", "-f", "sysv", "--defined-only", library],
                             capture_output=True, text=True, check=True).stdout
    with open(def_path, encoding="utf-8") as description:
        def_text = description.read()
    if not writable_symbols(listing) and "|" not in listing:
        print("nm listed no symbols of %s" % library)
        return 1
    failures = failures_of(listing, def_text)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


SELF_TEST_PENDING = ("installation", "command_line", "switches")

SELF_TEST_DEF = """
group process: p
int | env | 0 | set
group installation: i
int | sysroot | 0 | set
group command_line: c
int | compile_only | 0 | set
group switches: s
int | input_count | 0 | set
record named_specs: n
int | spec_list | 0 | set
"""

PENDING_ROWS = [
    "orv::sysroot |0|   B  | OBJECT|4| |.bss",
    "orv::compile_only |0|   B  | OBJECT|4| |.bss",
    "orv::input_count |0|   D  | OBJECT|4| |.data",
]

SELF_TEST_CASES = [
    # (nm rows besides the pending groups' ones, expected number of failures)
    (["orv::env |0|   B  | OBJECT|4| |.bss"], 0),
    (["orv::usage_lines |0|   d  | OBJECT|8| |.data.rel.ro"], 0),
    (["orv::table |0|   R  | OBJECT|8| |.rodata"], 0),
    (["orv::spec_list |0|   B  | OBJECT|8| |.bss"], 1),
    (["orv::counter |0|   b  | OBJECT|4| |.bss"], 1),
    (["orv::f()::cache |0|   d  | OBJECT|4| |.data"], 1),
]


def self_test():
    bad = 0
    for rows, expected in SELF_TEST_CASES:
        got = len(failures_of("\n".join(PENDING_ROWS + rows), SELF_TEST_DEF, SELF_TEST_PENDING))
        if got != expected:
            print("self-test: %r gives %d failures, expected %d" % (rows, got, expected))
            bad += 1
    # A pending group that defines nothing writable any more must leave the list.
    if len(failures_of("\n".join(PENDING_ROWS[1:]), SELF_TEST_DEF, SELF_TEST_PENDING)) != 1:
        print("self-test: a pending group without variables passes")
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
