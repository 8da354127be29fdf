#!/usr/bin/env python3
"""Fails when the build looks for the Python interpreter more than once: only
the top-level CMakeLists.txt may call find_package for it; every other
CMake file uses the interpreter that call found (Python3_EXECUTABLE,
Python3::Interpreter), so configure runs the check once.

Usage: check_python_lookup.py SOURCE_ROOT   check the tree's CMake files
       check_python_lookup.py --self-test   check the checker
"""

import os
import re
import sys

import lint_tree

# find_package of the interpreter under any of CMake's names for it.
LOOKUP = re.compile(r"^\s*find_package\s*\(\s*(Python3?|PythonInterp)\b", re.I | re.M)
SKIPPED_DIRECTORIES = {".git", "build"}


def lookups(root):
    """(path relative to ROOT, line) of every interpreter look-up."""
    found = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories
                                   if d not in SKIPPED_DIRECTORIES and not d.startswith("build-"))
        for name in sorted(files):
            if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for match in LOOKUP.finditer(text):
                found.append((os.path.relpath(path, root), text.count("\n", 0, match.start()) + 1))
    return found


def check_tree(root):
    extra = [(path, line) for path, line in lookups(root) if path != "CMakeLists.txt"]
    for path, line in extra:
        print("%s:%d: looks for the Python interpreter again; use the one the top-level "
              "CMakeLists.txt found" % (path, line))
    return 1 if extra else 0


def self_test():
    top = "find_package(Python3 REQUIRED COMPONENTS Interpreter)\n"
    cases = [
        ({"CMakeLists.txt": top, "a/CMakeLists.txt": "add_test(NAME x COMMAND ${Python3_EXECUTABLE})\n"}, 0),
        ({"CMakeLists.txt": top, "a/CMakeLists.txt": "x()\n  find_package( Python3 COMPONENTS Interpreter)\n"}, 1),
        ({"CMakeLists.txt": top, "cmake/py.cmake": "FIND_PACKAGE(PythonInterp)\n"}, 1),
        ({"CMakeLists.txt": top, "build-x/CMakeLists.txt": top, "a/CMakeLists.txt": "# find_package(Python3)\n"}, 0),
    ]
    failed = 0
    for files, expected in cases:
        got = lint_tree.in_sample_tree(files, check_tree)
        if got != expected:
            print("self-test: %r gave %d, expected %d" % (sorted(files), got, expected))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(lint_tree.run(sys.argv[1:], __doc__, check_tree, self_test))
