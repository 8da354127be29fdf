"""What the source-tree lints share: a sample tree written for their
self-tests, and their command line (a source root, or --self-test)."""

import os
import tempfile


def in_sample_tree(files, inspect):
    """Writes FILES ({name below the root: text}) into a fresh directory and
    returns inspect(root)."""
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
        return inspect(root)


def run(arguments, usage, check, self_test):
    """check(root) for one existing directory, self_test() for --self-test;
    the usage text and 2 otherwise."""
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1 or not os.path.isdir(arguments[0]):
        print(usage.strip())
        return 2
    return check(os.path.abspath(arguments[0]))


def count_self_test(cases, failures_in):
    """For each case (files, allowance, expected count), the failures that
    failures_in(root, allowance) finds in the sample tree must number
    EXPECTED; 1 when a case is wrong, else 0."""
    failed = 0
    for number, (files, allowance, expected) in enumerate(cases):
        got = len(in_sample_tree(files, lambda root: failures_in(root, allowance)))
        if got != expected:
            print("case %d: %d failure(s), expected %d" % (number, got, expected))
            failed += 1
    return 1 if failed else 0
