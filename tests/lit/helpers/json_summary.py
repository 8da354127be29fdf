"""Reads a compiler's standard error and summarises its JSON diagnostics.

Each line that starts with '[' must be a JSON document (RFC 8259) whose
bytes are valid UTF-8 and whose strings hold no control characters nor
unpaired surrogates. Prints "json lines: N", then for each diagnostic of
each array "KIND: MESSAGE [OPTION]" with its children indented by two
spaces; every other line is printed as "text: LINE", each byte that is
not part of valid UTF-8 as U+FFFD. A document that breaks these rules
ends the program with status 1.
"""
import codecs
import json
import sys


def fail(why):
    sys.stdout.buffer.flush()
    sys.stderr.write("json_summary: %s\n" % why)
    sys.exit(1)


def each_byte_replaced(error):
    return ("\ufffd" * (error.end - error.start), error.end)


codecs.register_error("json_summary_each_byte", each_byte_replaced)


def not_json(name):
    fail("%s is not a JSON value" % name)


def first_member_wins(pairs):
    members = {}
    for name, value in pairs:
        members.setdefault(name, value)
    return members


def check_strings(value):
    """Fails on a string (or member name) holding an unpaired surrogate."""
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            fail("unpaired surrogate")
    elif isinstance(value, list):
        for item in value:
            check_strings(item)
    elif isinstance(value, dict):
        for name, item in value.items():
            check_strings(name)
            check_strings(item)


def document(line):
    try:
        text = line.decode("utf-8")
    except UnicodeDecodeError as error:
        fail("invalid UTF-8 at byte %d" % error.start)
    try:
        value = json.loads(text, parse_constant=not_json, object_pairs_hook=first_member_wins)
        check_strings(value)
    except json.JSONDecodeError as error:
        fail("%s at byte %d" % (error.msg.removesuffix(" at"), len(text[:error.pos].encode("utf-8"))))
    except RecursionError:
        fail("nesting too deep")
    return value


def string_member(diagnostic, name):
    member = diagnostic.get(name)
    if not isinstance(member, str):
        fail('a diagnostic without a string "%s"' % name)
    return member


def write(text):
    sys.stdout.buffer.write(text.encode("utf-8"))


def describe(diagnostic, indent):
    if not isinstance(diagnostic, dict):
        fail("a diagnostic that is not an object")
    option = diagnostic.get("option")
    suffix = " [%s]" % option if isinstance(option, str) and option else ""
    write("%s%s: %s%s\n" % (indent, string_member(diagnostic, "kind"),
                            string_member(diagnostic, "message"), suffix))
    children = diagnostic.get("children")
    if children is not None:
        if not isinstance(children, list):
            fail('"children" that is not an array')
        for child in children:
            describe(child, indent + "  ")


def main():
    lines = sys.stdin.buffer.read().split(b"\n")
    write("json lines: %d\n" % sum(line.startswith(b"[") for line in lines))
    for line in lines:
        if line.startswith(b"["):
            array = document(line)
            if not isinstance(array, list):
                fail("a document that is not an array")
            for diagnostic in array:
                describe(diagnostic, "")
        elif line:
            write("text: " + line.decode("utf-8", "json_summary_each_byte") + "\n")
    sys.stdout.buffer.flush()


main()
