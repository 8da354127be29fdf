#!/usr/bin/env python3
"""Fails when a test can delete what is not its own because a name splits:
- a lit RUN line that names a substituted path (%t, %s, %S, %orv, %stage,
  ...) without quotes, which a blank in the build's or the sources' path
  splits into other names, another folder's for an `rm` (write rm -rf "%t",
  "%orv" -c "%t"/a.c);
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

# Quoted runs and lit's "%%" are blanked out before looking for a path.
QUOTED = re.compile(r"%%|\"(?:[^\"\\]|\\.)*\"|'[^']*'")
# A substitution that stands for a path (lit's own and the suite's).
PATH_SUBSTITUTION = re.compile(
    r"%(?:install_script|examples|python|strace|status|stage|cmake|orv|t|s|S|p|T|\{[^}]*\})"
    r"(?![A-Za-z_])")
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
                    bare = PATH_SUBSTITUTION.search(QUOTED.sub("", line))
                    if bare:
                        failures.append("%s:%d: %s without quotes: %s" %
                                        (relative, number, bare.group(0), line.strip()))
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
        ({"lit/a.test": "RUN: rm -rf \"%t\" && mkdir -p %t\n"}, None, 1),
        ({"lit/a.test": "RUN: rm -rf \"%t\" && mkdir -p \"%t\"/a\n"}, None, 0),
        ({"lit/a.test": "RUN: %orv -c a.c | FileCheck \"%s\"\n"}, None, 1),
        ({"lit/a.test": "RUN: \"%orv\" -I\"%S\"/in -o \"%t\".o | %jsonsummary\n"}, None, 0),
        ({"lit/a.test": "RUN: %python -c \"print(1)\" -o '%t'\n"}, None, 1),
        ({"lit/a.test": "RUN: %orv -wrapper 'printf,<%%s>' -E \"a\\\"b\" %%s\n"}, None, 1),
        ({"lit/a.test": "RUN: \"%python\" -c \"import os; \\\nRUN:   print(1)\" \"%t\"\n"}, None, 0),
        ({"lit/a.test": "RUN: \"%python\" -c \"import os; \\\nRUN:   print(1)\" %t\n"}, None, 1),
        ({"lit/a.test": "CHECK: %t in a check line\n"}, None, 0),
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
