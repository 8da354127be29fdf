#!/usr/bin/env python3
"""Fails when a source outside the reader includes one of the reader's
internal headers.

A client of the preprocessor library learns it from pxp/pxp.h, which
makes, configures, reads and finishes a reader; the few headers PUBLIC names
hold the types that face hands out (the settings, the hooks, tokens,
identifier nodes, the identifier table a client may make and hand to a new
reader, and the source spans of string bytes). Every other header of src/pxp is the library's own. The
library itself may include its internal headers, and so may the unit tests of
its internals under tests/unit/pxp, which test each part beside the code. A
client that must still reach inside is listed in PENDING with the headers it
includes; the list is empty and may only shrink.

Usage: check_reader_face.py PROJECT_ROOT   check src, tools and tests
       check_reader_face.py --self-test    check the checker on a sample tree
"""

import os
import re
import sys

from lint_tree import count_self_test, run

PUBLIC = {"pxp.h", "cpp_settings.h", "cpp_hooks.h", "cpp_token.h", "cpp_ident_node.h",
          "cpp_ident_table.h", "cpp_string_walker.h"}
INSIDE = ("src/pxp/", "tests/unit/pxp/")
SCANNED = ("src", "tools", "tests", "bench")
SOURCE_SUFFIXES = (".cpp", ".h", ".def", ".inc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"pxp/([A-Za-z0-9_]+\.h)"', re.MULTILINE)

PENDING = {}


def failures_in(root, pending):
    failures = []
    for top in SCANNED:
        for directory, _, file_names in os.walk(os.path.join(root, top)):
            for file_name in sorted(file_names):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, file_name), root)
                if path.startswith(INSIDE):
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    text = source.read()
                for header in sorted(set(INCLUDE.findall(text))):
                    if header in PUBLIC or header in pending.get(path, ()):
                        continue
                    failures.append("%s: includes the reader's internal header pxp/%s;"
                                    " use pxp/pxp.h" % (path, header))
    return failures


def check(root):
    failures = failures_in(root, PENDING)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


SELF_TEST_CASES = [
    # ({file: text}, pending, expected number of failures)
    ({"tools/a.cpp": '#include "pxp/pxp.h"\n#include "pxp/cpp_token.h"\n'}, {}, 0),
    ({"tools/a.cpp": '#include "pxp/cpp_lex.h"\n'}, {}, 1),
    ({"tools/a.cpp": '#include "pxp/cpp_lex.h"\n'}, {"tools/a.cpp": {"cpp_lex.h"}}, 0),
    ({"src/pxp/cpp_lex.cpp": '#include "pxp/cpp_session.h"\n',
      "tests/unit/pxp/cpp_lex_test.cpp": '#include "pxp/cpp_session.h"\n'}, {}, 0),
    ({"tests/unit/driver/x_test.cpp": '#include "pxp/cpp_session.h"\n'}, {}, 1),
    ({"tools/a.cpp": '// #include "pxp/cpp_lex.h"\n'}, {}, 0),
]


def self_test():
    return count_self_test(SELF_TEST_CASES, failures_in)


if __name__ == "__main__":
    sys.exit(run(sys.argv[1:], __doc__, check, self_test))
