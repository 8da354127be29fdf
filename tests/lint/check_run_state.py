#!/usr/bin/env python3
"""Fails when a header of the driver declares a mutable object with `extern`:
the driver's run state is declared only by the header that run_state_gen.py
writes from src/driver/run_state.def, whose rows the reset releases. Constant
tables (`extern const T name[]`, `extern const char *const name`) may stay
with their step.

Usage: check_run_state.py DRIVER_DIRECTORY   check every header there
       check_run_state.py --self-test        check the checker on samples
"""

import os
import re
import sys
import tempfile

EXTERN = re.compile(r'^[ \t]*extern[ \t]+(?!"C")([^;(]*);', re.MULTILINE)


def is_mutable(declaration):
    """Whether `extern DECLARATION;` declares an object that can be changed."""
    declaration = re.sub(r"\[[^\]]*\]", "", declaration).strip()
    if "*" in declaration or "&" in declaration:
        last = max(declaration.rfind("*"), declaration.rfind("&"))
        if declaration[last] == "&":
            return not declaration.startswith("const ")
        return re.match(r"\s*const\b", declaration[last + 1:]) is None
    return re.match(r"(const|constexpr)\b", declaration) is None


def failures_in(directory):
    failures = []
    for file_name in sorted(os.listdir(directory)):
        if not file_name.endswith(".h"):
            continue
        text = open(os.path.join(directory, file_name), encoding="utf-8").read()
        for match in EXTERN.finditer(text):
            if is_mutable(match.group(1)):
                line = text.count("\n", 0, match.start()) + 1
                failures.append("%s:%d: mutable extern `%s` outside the generated run_state.h"
                                % (file_name, line, match.group(1).strip()))
    return failures


def check(directory):
    failures = failures_in(directory)
    for failure in failures:
        print(failure)
    if failures:
        print("%d mutable extern(s) outside run_state.def" % len(failures))
        return 1
    return 0


SELF_TEST_CASES = [
    # (header text, expected number of failures)
    ('extern "C" int c_function(void);\nvoid f();\n', 0),
    ("extern const char build_version[];\nextern const char *const text;\n", 0),
    ("extern const spec_function spec_function_table[];\n", 0),
    ("extern int count;\n", 1),
    ("extern const char *name;\n", 1),
    ("extern char random_seed_text[19];\n", 1),
    ("extern int32_t &flag;\nextern const int &limit;\n", 1),
    ("  extern vec<const char *> *buffer;\n", 1),
]


def self_test():
    bad = 0
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "step.h")
        for text, expected in SELF_TEST_CASES:
            with open(path, "w", encoding="utf-8") as header:
                header.write(text)
            got = len(failures_in(directory))
            if got != expected:
                print("self-test: %r gives %d failures, expected %d" % (text, got, expected))
                bad += 1
    return 1 if bad else 0


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    if sys.argv[1] == "--self-test":
        return self_test()
    return check(sys.argv[1])


if __name__ == "__main__":
    sys.exit(main())
