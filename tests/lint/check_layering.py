#!/usr/bin/env python3
"""Fails when a source file includes a header of a subsystem that its own
subsystem does not depend on: an include that points up the layering, or
sideways to a sibling.

The order of the subsystems is the list ORV_SUBSYSTEMS of SOURCE_ROOT's
CMakeLists.txt, lowest first; what each one depends on is the DEPENDS list of
the orv_add_library call in its own CMakeLists.txt (orv_NAME entries). A
subsystem may include its own headers and those of everything it depends on,
directly or through another dependency; a dependency on a subsystem that is
not earlier in the list is itself a failure. A few places in the order are
fixed (PLACES): the source locations sit above the support library and below
both the reader and the diagnostics, and the diagnostics never reach the
reader, so that neither a build file nor an include can move them.

Usage: check_layering.py SOURCE_ROOT   check every source below the root
       check_layering.py --self-test   check the checker on a sample tree
"""

import os
import re
import sys

from lint_tree import in_sample_tree, run

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".def", ".inc")

SUBSYSTEM_LIST = re.compile(r"set\s*\(\s*ORV_SUBSYSTEMS\s+([^)$]*)\)")
ADD_LIBRARY = re.compile(r"orv_add_library\s*\(\s*(\w+)([^)]*)\)")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([A-Za-z0-9_]+)/', re.MULTILINE)

# (subsystem, other subsystem, whether the first must reach the second through
# its dependencies).
PLACES = [
    ("locations", "support", True),
    ("pxp", "locations", True),
    ("diagnostics", "locations", True),
    ("diagnostics", "pxp", False),
]


def read(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return source.read()


def read_layers(root):
    """(ordered subsystem names, {name: set of direct dependencies}, failures)."""
    match = SUBSYSTEM_LIST.search(read(os.path.join(root, "CMakeLists.txt")))
    if match is None:
        return [], {}, ["CMakeLists.txt: no ORV_SUBSYSTEMS list"]
    order = match.group(1).split()
    depends = {}
    failures = []
    for position, name in enumerate(order):
        build_file = os.path.join(root, name, "CMakeLists.txt")
        if not os.path.exists(build_file):
            depends[name] = set()
            continue
        library = ADD_LIBRARY.search(read(build_file))
        words = library.group(2).split() if library else []
        direct = {word[len("orv_"):] for word in words if word.startswith("orv_")}
        depends[name] = direct
        for dependency in sorted(direct):
            if dependency not in order or order.index(dependency) >= position:
                failures.append("%s/CMakeLists.txt: %s depends on %s, which is not below it"
                                % (name, name, dependency))
    return order, depends, failures


def allowed_subsystems(name, depends):
    """NAME and everything it depends on, directly or not."""
    allowed = set()
    pending = [name]
    while pending:
        current = pending.pop()
        if current in allowed:
            continue
        allowed.add(current)
        pending.extend(depends.get(current, ()))
    return allowed


def place_failures(order, depends, places):
    """One line per fixed place that the dependencies do not keep."""
    failures = []
    for name, other, reaches in places:
        if name not in order or other not in order:
            failures.append("CMakeLists.txt: %s and %s must both be subsystems" % (name, other))
        elif (other in allowed_subsystems(name, depends)) != reaches:
            failures.append("%s/CMakeLists.txt: %s %s %s" % (
                name, name, "must depend on" if reaches else "must never reach", other))
    return failures


def layering_failures(root, places):
    """One line per dependency or include against the layering."""
    order, depends, failures = read_layers(root)
    failures += place_failures(order, depends, places)
    for name in order:
        directory = os.path.join(root, name)
        allowed = allowed_subsystems(name, depends)
        for current, subdirectories, files in os.walk(directory):
            subdirectories.sort()
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(current, file_name)
                text = read(path)
                for match in INCLUDE.finditer(text):
                    target = match.group(1)
                    if target in order and target not in allowed:
                        line = text.count("\n", 0, match.start()) + 1
                        failures.append("%s:%d: %s includes %s, which it does not depend on"
                                        % (os.path.relpath(path, root), line, name, target))
    return failures


def check_tree(root):
    failures = layering_failures(root, PLACES)
    for failure in failures:
        print(failure)
    if failures:
        print("%d include(s) or dependencies against the layering" % len(failures))
        return 1
    return 0


# A sample tree: low < mid_a, mid_b (siblings) < top.
SELF_TEST_TREE = {
    "CMakeLists.txt": "set(ORV_SUBSYSTEMS low mid_a mid_b top)\n",
    "low/CMakeLists.txt": "orv_add_library(low)\n",
    "mid_a/CMakeLists.txt": "orv_add_library(mid_a DEPENDS orv_low)\n",
    "mid_b/CMakeLists.txt": "orv_add_library(mid_b DEPENDS orv_low)\n",
    "top/CMakeLists.txt": "orv_add_library(top DEPENDS orv_mid_a orv_mid_b)\n",
    "low/low.cpp": '#include "low/low.h"\n#include <vector>\n',
    "mid_a/a.cpp": '#include "mid_a/a.h"\n#include "low/low.h"\n',
    "top/top.cpp": '#include "low/low.h"\n#include "mid_b/b.h"\n#include "other/x.h"\n',
}

# The sample's fixed places: top stands on mid_a, which never reaches mid_b.
SELF_TEST_PLACES = [("top", "mid_a", True), ("mid_a", "mid_b", False)]

SELF_TEST_CASES = [
    # (file to add, its text, expected failures)
    (None, None, []),
    ("low/up.cpp", '\n#include "mid_a/a.h"\n',
     ["low/up.cpp:2: low includes mid_a, which it does not depend on"]),
    ("mid_a/side.h", '#  include "mid_b/b.h"\n',
     ["mid_a/side.h:1: mid_a includes mid_b, which it does not depend on"]),
    ("mid_b/top.h", '#include "top/top.h"\n',
     ["mid_b/top.h:1: mid_b includes top, which it does not depend on"]),
    ("low/CMakeLists.txt", "orv_add_library(low DEPENDS orv_top)\n",
     ["low/CMakeLists.txt: low depends on top, which is not below it",
      "mid_a/CMakeLists.txt: mid_a must never reach mid_b"]),
    ("top/CMakeLists.txt", "orv_add_library(top DEPENDS orv_mid_b)\n",
     ["top/CMakeLists.txt: top must depend on mid_a"]),
    ("mid_a/CMakeLists.txt", "orv_add_library(mid_a DEPENDS orv_low orv_mid_b)\n",
     ["mid_a/CMakeLists.txt: mid_a depends on mid_b, which is not below it",
      "mid_a/CMakeLists.txt: mid_a must never reach mid_b"]),
    ("CMakeLists.txt", "set(ORV_SUBSYSTEMS low mid_a mid_b)\n",
     ["CMakeLists.txt: top and mid_a must both be subsystems"]),
]


def self_test():
    failed = 0
    for added, text, expected in SELF_TEST_CASES:
        files = dict(SELF_TEST_TREE)
        if added is not None:
            files[added] = text
        found = in_sample_tree(files, lambda root: layering_failures(root, SELF_TEST_PLACES))
        if found != expected:
            print("self-test: adding %r gave %r, expected %r" % (added, found, expected))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:], __doc__, check_tree, self_test))
