#!/usr/bin/env python3
"""Fails when a source file of the tree holds inline assembly or calls the
kernel by number, which ties the project to one machine: it builds on every
architecture the compiler targets only through the C library's and the
compiler's own interfaces.

Usage: check_machine_code.py SOURCE_ROOT...  check every source below the roots
       check_machine_code.py --self-test     check the checker on fixed samples
"""

import os
import re
import sys

FORBIDDEN = re.compile(
    r"(?<![\w.>:])(?:asm|__asm__|__asm)\b\s*(?:volatile|__volatile__|goto|inline)?\s*[({]"
    r"|(?<![\w.>])(?:::)?syscall\s*\("
    r"|\b(?:SYS|__NR)_\w+")

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".def", ".inc")


def strip_comments_and_literals(text):
    """Blanks out comments, string and character literals, keeping newlines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(quote + quote)
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def findings(text):
    stripped = strip_comments_and_literals(text)
    return [stripped.count("\n", 0, m.start()) + 1 for m in FORBIDDEN.finditer(stripped)]


def check_tree(roots):
    failures = []
    for root in roots:
        for directory, _, files in os.walk(root):
            for name in sorted(files):
                path = os.path.join(directory, name)
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in findings(f.read()):
                        failures.append("%s:%d: inline assembly or a kernel call by number"
                                        % (path, line))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def self_test():
    cases = [
        ('__asm__ volatile("xgetbv" : "=a"(low));', True),
        ("asm(\"nop\");", True),
        ("long r = syscall(SYS_getpid);", True),
        ("return ::syscall(__NR_openat, 0);", True),
        ("// asm(\"nop\") in a comment", False),
        ('const char *s = "syscall(SYS_x)";', False),
        ("int masm = lang_asm(x); obj.syscall(1);", False),
        ("return _xgetbv(0);", False),
    ]
    bad = [text for text, expected in cases if bool(findings(text)) != expected]
    for text in bad:
        print("self-test: wrong verdict on %r" % text)
    return 1 if bad else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    sys.exit(check_tree(sys.argv[1:]))
