#!/usr/bin/env python3
"""Fails when a source file outside src/platform calls a file or process
function of the C library directly instead of the platform layer (moxit_*).

Usage: check_platform_calls.py SOURCE_ROOT   check every source below the root
       check_platform_calls.py --self-test   check the checker on fixed samples
"""

import os
import re
import sys

# C library functions whose platform meaning differs from the host's; the
# platform layer in src/platform provides each of them.
FORBIDDEN = [
    "open", "openat", "creat", "fopen", "freopen", "access", "stat", "lstat",
    "realpath", "opendir", "fork", "vfork", "system", "popen",
    "posix_spawn", "posix_spawnp",
    "spawnl", "spawnle", "spawnlp", "spawnlpe",
    "spawnv", "spawnve", "spawnvp", "spawnvpe",
    "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe", "fexecve",
    # The layer's read and write resume a call that a signal interrupted, its
    # close takes an interrupted close as done (the descriptor is gone), and
    # its streams (moxit_fdopen) do both; moxit_stream_descriptor knows the
    # descriptor under any stream.
    "read", "write", "close", "fdopen", "fileno",
]

# A call: the name, optionally qualified by "std::" or the global "::", then
# "(". Member calls (".open(", "->open(") and names in other scopes are not
# the C library's.
CALL = re.compile(
    r"(?<![\w.>:])(?:(?:std)?::)?(" + "|".join(FORBIDDEN) + r")\s*\(")

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".def", ".inc")


def strip_comments_and_literals(text):
    """Blanks out comments, string and character literals, keeping newlines so
    that line numbers stay right."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delimiter = text[i + 2:open_paren] if open_paren >= 0 else ""
            end = text.find(")" + delimiter + '"', open_paren)
            end = n if open_paren < 0 or end < 0 else end + len(delimiter) + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:end]))
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def find_calls(text):
    """(line number, function name) of every forbidden call in the text."""
    stripped = strip_comments_and_literals(text)
    return [(stripped.count("\n", 0, m.start()) + 1, m.group(1))
            for m in CALL.finditer(stripped)]


def check_tree(root):
    platform = os.path.join(root, "platform")
    failures = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories.sort()
        if os.path.abspath(directory).startswith(os.path.abspath(platform) + os.sep) or \
                os.path.abspath(directory) == os.path.abspath(platform):
            continue
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            for line, function in find_calls(text):
                failures.append("%s:%d: calls %s directly; use the platform layer (src/platform)"
                                % (os.path.relpath(path, os.path.dirname(root)), line, function))
    for failure in failures:
        print(failure)
    if failures:
        print("%d direct call(s) outside src/platform" % len(failures))
        return 1
    return 0


SELF_TEST_SAMPLES = [
    # (source text, expected function names)
    ('int fd = open(name, O_RDONLY);', ["open"]),
    ('FILE *f = std::fopen(name, "r");', ["fopen"]),
    ('if (::access(p, X_OK) == 0) {}', ["access"]),
    ('struct stat s; stat (p, &s); lstat(p, &s);', ["stat", "lstat"]),
    ('pid_t pid = fork(); execvp(a[0], a); system("ls");', ["fork", "execvp", "system"]),
    ('posix_spawnp(&p, f, 0, 0, a, e); spawnv(1, f, a);', ["posix_spawnp", "spawnv"]),
    ('char *r = realpath(p, 0); DIR *d = opendir(p);', ["realpath", "opendir"]),
    ('n = read(fd, b, 4); ::write(1, b, n);', ["read", "write"]),
    ('close(fd); FILE *f = fdopen(fd, "r"); fileno(f);', ["close", "fdopen", "fileno"]),
    # Not direct calls of the C library.
    ('int fd = moxit_open(name, 0); moxit_spawnvp(1, f, a);', []),
    ('moxit_read(fd, b, 4); stream.write(b, 4); fread(b, 1, 4, f);', []),
    ('moxit_close(fd); fclose(f); pclose(p); file.close(); moxit_fdopen(fd, "w");', []),
    ('stream.open(name); table->access(k); foo::open(x);', []),
    ('execute(); opened(x); stat_record(r); access_mode = 2;', []),
    ('struct stat info;', []),
    ('// open(name) in a comment\n/* fopen(x) */', []),
    ('const char *text = "open(name) stat(x)"; char c = \'(\';', []),
    ('const char *raw = R"x(fork() "quoted" )x";', []),
]


def self_test():
    failed = 0
    for text, expected in SELF_TEST_SAMPLES:
        found = [function for _, function in find_calls(text)]
        if found != expected:
            print("self-test: %r gave %r, expected %r" % (text, found, expected))
            failed += 1
    if find_calls("a;\n\nopen(x);") != [(3, "open")]:
        print("self-test: wrong line number")
        failed += 1
    return 1 if failed else 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1 or not os.path.isdir(arguments[0]):
        print(__doc__.strip())
        return 2
    return check_tree(os.path.abspath(arguments[0]))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
