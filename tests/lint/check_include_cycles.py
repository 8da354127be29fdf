#!/usr/bin/env python3
"""Fails when the includes of the sources form a cycle between units that is
not in the budget below.

A unit is a source and its header: the files of one folder that share a name
before the suffix (cpp_lex.cpp and cpp_lex.h). Unit A reaches unit B when a
file of A includes a header of B (quoted includes, written from the source
root: "pxp/cpp_lex.h"). A cycle is a set of two or more units each of which
reaches every other one. Each folder may keep only the cycles its budget
names, each exactly as listed: any other cycle, a named one that has grown,
and a budget entry that names a unit no longer in its cycle (or a cycle that
is gone) are failures, so that the budget always states the code.

Usage: check_include_cycles.py SOURCE_ROOT   check every source below the root
       check_include_cycles.py --self-test   check the checker on a sample tree
"""

import os
import re
import sys

from lint_tree import count_self_test, run

SOURCE_SUFFIXES = (".cpp", ".h", ".def", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)

# The cycles allowed to stay, per folder; none may grow. The reader's core:
# the lexer, the macro expander and the directives call each other (an
# expansion reads tokens, reading a token may expand a macro or run a
# directive, which reads a file). The rest are smaller knots that a change
# may untie; it then shrinks the budget with it, as it must.
BUDGET = {
    "pxp": [
        {"cpp_buffer_stack", "cpp_builtin_text", "cpp_directives", "cpp_expand", "cpp_lex",
         "cpp_lex_ident", "cpp_lex_stream", "cpp_macro_def", "cpp_macro_record",
         "cpp_traditional"},
        {"cpp_buffer", "cpp_charset", "cpp_report", "cpp_session"},
        {"cpp_file_cache", "cpp_once_index", "cpp_pch_list"},
        {"cpp_identifiers", "cpp_pragma"},
    ],
}


def unit_of(path):
    """(folder, stem) of a file below the root: "pxp/cpp_lex.cpp" -> ("pxp", "cpp_lex")."""
    folder, name = os.path.split(path)
    return folder, os.path.splitext(name)[0]


def read_graph(root):
    """{unit: set of units it reaches directly}, units as "folder/stem"."""
    graph = {}
    for directory, _, file_names in os.walk(root):
        for file_name in sorted(file_names):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(directory, file_name), root)
            folder, stem = unit_of(path)
            unit = folder + "/" + stem
            edges = graph.setdefault(unit, set())
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                text = source.read()
            for included in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(root, included)):
                    continue
                target_folder, target_stem = unit_of(included)
                target = target_folder + "/" + target_stem
                if target != unit:
                    edges.add(target)
    return graph


def cycles(graph):
    """The strongly connected components of two or more units, each sorted."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    found = []
    counter = [0]

    def visit(start):
        # Tarjan's algorithm without recursion: frames of (unit, iterator).
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter[0]
                    counter[0] += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[unit] = min(low[unit], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == unit:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return sorted(found)


def failures_in(root, budget):
    failures = []
    found = cycles(read_graph(root))
    for component in found:
        folders = {member.split("/")[0] for member in component}
        stems = {member.split("/", 1)[1] for member in component}
        allowed = [] if len(folders) != 1 else budget.get(folders.pop(), [])
        if not any(stems <= named for named in allowed):
            failures.append("include cycle of %d units: %s" % (len(component), " ".join(component)))
    for folder, entries in sorted(budget.items()):
        for named in entries:
            listed = {folder + "/" + stem for stem in named}
            touching = [set(component) for component in found if listed & set(component)]
            if any(not component <= listed for component in touching):
                continue  # a cycle that has grown, reported above
            largest = max(touching, key=len, default=set())
            if largest != listed:
                failures.append("budget cycle of %d units names units not in one cycle: %s"
                                % (len(listed), " ".join(sorted(listed - largest))))
    return failures

def check(root):
    failures = failures_in(root, BUDGET)
    for failure in failures:
        print(failure)
    if failures:
        print("%d include cycle(s) differ from the budget; break a new cycle by removing an"
              " include the unit does not need or by moving a declaration down, and list"
              " in the budget exactly the cycles that remain" % len(failures))
        return 1
    return 0


SELF_TEST_CASES = [
    # ({file: text}, budget, expected number of failures)
    ({"a/x.h": "", "a/x.cpp": '#include "a/x.h"\n#include "a/y.h"\n', "a/y.h": ""}, {}, 0),
    ({"a/x.h": '#include "a/y.h"\n', "a/y.cpp": '#include "a/x.h"\n', "a/y.h": ""}, {}, 1),
    ({"a/x.h": '#include "a/y.h"\n', "a/y.cpp": '#include "a/x.h"\n', "a/y.h": ""},
     {"a": [{"x", "y"}]}, 0),
    ({"a/x.cpp": '#include "a/y.h"\n', "a/y.cpp": '#include "a/z.h"\n',
      "a/z.cpp": '#include "a/x.h"\n', "a/x.h": "", "a/y.h": "", "a/z.h": ""},
     {"a": [{"x", "y"}]}, 1),
    ({"a/x.cpp": '#include "b/y.h"\n', "b/y.cpp": '#include "a/x.h"\n', "a/x.h": "", "b/y.h": ""},
     {"a": [{"x", "y"}]}, 1),
    ({"a/x.cpp": '// #include "a/y.h"\n#include <a/y.h>\n', "a/y.cpp": '#include "a/x.h"\n',
      "a/x.h": "", "a/y.h": ""}, {}, 0),
    # A budget entry larger than its cycle, one whose cycle is gone, and one
    # that covers two separate cycles.
    ({"a/x.h": '#include "a/y.h"\n', "a/y.cpp": '#include "a/x.h"\n', "a/y.h": "", "a/z.h": ""},
     {"a": [{"x", "y", "z"}]}, 1),
    ({"a/x.h": "", "a/y.h": ""}, {"a": [{"x", "y"}]}, 1),
    ({"a/x.h": '#include "a/y.h"\n', "a/y.cpp": '#include "a/x.h"\n', "a/y.h": "",
      "a/v.h": '#include "a/w.h"\n', "a/w.cpp": '#include "a/v.h"\n', "a/w.h": ""},
     {"a": [{"v", "w", "x", "y"}]}, 1),
]


def self_test():
    return count_self_test(SELF_TEST_CASES, failures_in)


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:], __doc__, check, self_test))
