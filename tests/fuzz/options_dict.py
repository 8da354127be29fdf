#!/usr/bin/env python3
"""Writes the dictionary of options_decode_fuzz (libFuzzer's format) from the
option description file: every option's spelling and every enumeration's
value texts.

Usage: options_dict.py OPTIONS_DEF OUTPUT
"""

import shlex
import sys


def logical_lines(text):
    pending = ""
    for line in text.splitlines():
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        yield pending + line.lstrip() if pending else line
        pending = ""


def words(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found = []
    for line in logical_lines(text):
        if line.startswith('"'):
            found.append(shlex.split(line, comments=True)[0])
        elif line.startswith("enum "):
            for field in shlex.split(line, comments=True)[2:]:
                if field.startswith("values="):
                    found += [v.rsplit("=", 1)[0] for v in field[7:].split()]
    return sorted(set(w for w in found if w))


def quoted(word):
    out = ""
    for byte in word.encode():
        if byte in (0x22, 0x5C) or not 0x20 <= byte < 0x7F:
            out += "\\x%02X" % byte
        else:
            out += chr(byte)
    return '"' + out + '"'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    lines = [quoted(w) for w in words(sys.argv[1])]
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
