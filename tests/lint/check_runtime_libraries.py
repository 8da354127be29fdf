#!/usr/bin/env python3
"""Fails when a program built by the project needs a shared library other than
the C library, libm and the dynamic loader: the C++ runtime is linked in.
The fuzz targets (below tests/fuzz) may also need the C++ library that the
compiler's libFuzzer runtime is built against.

Usage: check_runtime_libraries.py BUILD_DIR   check every ELF program below it
       check_runtime_libraries.py --self-test check the ELF reader on this
                                               interpreter's own program
"""

import os
import struct
import sys

ALLOWED = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2"}
FUZZ_ALLOWED = {"libstdc++.so.6", "libgcc_s.so.1"}
FUZZ_DIR = os.path.join("tests", "fuzz")
SKIPPED_DIRS = {"CMakeFiles", "googletest"}

SHT_DYNAMIC = 6
DT_NEEDED = 1


def needed_libraries(path):
    """The DT_NEEDED names of an ELF64 little-endian file, or None when the
    file is not one."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return None
    e_type, = struct.unpack_from("<H", data, 16)
    if e_type not in (2, 3):  # executables and position-independent ones
        return None
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]
    names = []
    for _, sh_type, _, _, offset, size, link, _, _, entsize in sections:
        if sh_type != SHT_DYNAMIC:
            continue
        strtab_offset = sections[link][4]
        for pos in range(offset, offset + size, entsize or 16):
            tag, value = struct.unpack_from("<qQ", data, pos)
            if tag == 0:
                break
            if tag == DT_NEEDED:
                start = strtab_offset + value
                names.append(data[start:data.index(b"\0", start)].decode())
    return names


def programs(root):
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = [d for d in subdirs if d not in SKIPPED_DIRS]
        for name in files:
            path = os.path.join(directory, name)
            if os.access(path, os.X_OK) and not os.path.islink(path):
                yield path


def check(root):
    failures = 0
    count = 0
    for path in programs(root):
        names = needed_libraries(path)
        if names is None:
            continue
        count += 1
        allowed = ALLOWED
        if FUZZ_DIR in os.path.relpath(path, root):
            allowed = ALLOWED | FUZZ_ALLOWED
        extra = sorted(set(names) - allowed)
        if extra:
            print(f"{path}: needs {', '.join(extra)}")
            failures += 1
    if count == 0:
        print(f"no program found below {root}")
        return 1
    print(f"{count} programs checked, {failures} need other libraries")
    return 1 if failures else 0


def self_test():
    names = needed_libraries(os.path.realpath(sys.executable))
    if not names or "libc.so.6" not in names:
        print(f"reader found {names!r} in {sys.executable}")
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))
