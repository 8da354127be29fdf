#!/usr/bin/env python3
"""Fails when a test can delete what is not its own because a name splits:
- a lit RUN line that runs `rm` on a substituted path (%t, %S, ...) left
  without quotes, which a blank in the build's path splits into another
  folder's name (write rm -rf "%t");
- a C++ test or fuzz source that deletes through a shell (`system` running
  `rm`): the tests remove their files with std::filesystem, through the
  shared scratch folder (tests/support/scratch_dir.h).

Usage: check_test_deletions.py TESTS_DIR   check the tests below TESTS_DIR
       check_test_deletions.py --self-test check the checker
"""

import os
import re
import sys

import lint_tree

# An rm command in a RUN line, up to the end of its command.
RM_COMMAND = re.compile(r"(?:^|[;&|(]|\bRUN:)\s*(?:not\s+)?rm\s+([^;&|)]*)")
# A substitution outside quotes: quoted runs are blanked out first.
QUOTED = re.compile(r"\"[^\"]*\"|'[^']*'")
SUBSTITUTION = re.compile(r"%[A-Za-z{]")
# system() (or std::system, popen) with an rm command in its argument text.
SHELL_DELETION = re.compile(r"\b(?:system|popen)\s*\([^;]*\brm\s+-", re.S)


def run_lines(text):
    """(line number, text) of each RUN line, a continued line joined."""
    lines = []
    pending = None
    for number, line in enumerate(text.splitlines(), 1):
        match = re.search(r"RUN:(.*)$", line)
        if match is None:
            pending = None
            continue
        body = match.group(1)
        if pending is not None:
            lines[-1] = (lines[-1][0], lines[-1][1] + " " + body.rstrip("\\"))
        else:
            lines.append((number, body.rstrip("\\")))
        pending = number if body.rstrip().endswith("\\") else None
    return lines


def failures_in(root, allowance=None):
    failures = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        for name in sorted(files):
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if name.endswith(".test"):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for number, line in run_lines(text):
                    for command in RM_COMMAND.finditer(line):
                        if SUBSTITUTION.search(QUOTED.sub("", command.group(1))):
                            failures.append("%s:%d: rm of a path without quotes: %s" %
                                            (relative, number, command.group(0).strip()))
            elif name.endswith((".cpp", ".h")):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in SHELL_DELETION.finditer(text):
                    failures.append("%s:%d: deletes through a shell; use the scratch folder "
                                    "or std::filesystem" %
                                    (relative, text.count("\n", 0, match.start()) + 1))
    return failures


def check_tree(root):
    failures = failures_in(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def self_test():
    cases = [
        ({"lit/a.test": "RUN: rm -rf %t && mkdir -p %t\n"}, None, 1),
        ({"lit/a.test": "RUN: rm -rf \"%t\" && mkdir -p %t\n"}, None, 0),
        ({"lit/a.test": "RUN: mkdir x && rm -f %t/counter\n"}, None, 1),
        ({"lit/a.test": "RUN: true \\\nRUN:   && rm -rf %t.tmpdir\n"}, None, 1),
        ({"lit/a.test": "RUN: rm -f \"%t.tmpdir\"/* out.i\n"}, None, 0),
        ({"lit/a.test": "# rm -rf %t in a comment\n"}, None, 0),
        ({"unit/a_test.cpp": "std::system((\"rm -rf '\" + dir + \"'\").c_str());\n"}, None, 1),
        ({"unit/a_test.cpp": "std::system((\"make -s \" + args).c_str());\n"}, None, 0),
        ({"unit/a_test.cpp": "std::filesystem::remove_all(dir);\n"}, None, 0),
    ]
    return lint_tree.count_self_test(cases, failures_in)


if __name__ == "__main__":
    sys.exit(lint_tree.run(sys.argv[1:], __doc__, check_tree, self_test))
