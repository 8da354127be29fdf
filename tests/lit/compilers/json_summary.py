"""Reads a compiler's standard error and summarises its JSON diagnostics.

Each line that starts with '[' must be a JSON document that Python's strict
parser accepts from its bytes (valid UTF-8, no control characters in
strings). Prints "json lines: N", then for each diagnostic of each array
"KIND: MESSAGE [OPTION]" with its children indented by two spaces; every
other line is printed as "text: LINE".
"""
import json
import sys


def describe(diagnostic, indent):
    option = diagnostic.get("option")
    print("%s%s: %s%s" % (indent, diagnostic["kind"], diagnostic["message"],
                          " [%s]" % option if option else ""))
    for child in diagnostic.get("children", []):
        describe(child, indent + "  ")


def main():
    lines = sys.stdin.buffer.read().split(b"\n")
    documents = [line for line in lines if line.startswith(b"[")]
    print("json lines: %d" % len(documents))
    for line in lines:
        if line.startswith(b"["):
            for diagnostic in json.loads(line.decode("utf-8", errors="strict")):
                describe(diagnostic, "")
        elif line:
            print("text: " + line.decode("utf-8", errors="replace"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
