#!/usr/bin/env python3
"""Fails when the driver gains work that every start of it pays for: the
option table (and the texts its rows index) outside read-only memory, so that
the dynamic loader relocates its pointers and each of its pages is copied, or
the C++ runtime's exception support and name demangler linked in, whose
tables bring some thousand more relocations.

Usage: check_load_cost.py PROGRAM   check the driver built at PROGRAM

The symbols that must lie in read-only memory must also be found, so a reader
that finds nothing fails the check instead of passing it.
"""

import struct
import sys

READ_ONLY = ["_ZN3orv12option_tableE", "_ZN3orv14option_stringsE"]
ABSENT = ["__cxa_begin_catch", "__cxa_demangle"]

SHT_SYMTAB = 2
SHF_WRITE = 1


def symbol_sections(path):
    """Name -> flags of the section that defines it, from the symbol table of
    an ELF64 little-endian file; None when the file has no symbol table."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return None
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize)
                for i in range(shnum)]
    result = None
    for _, sh_type, _, _, offset, size, link, _, _, entsize in sections:
        if sh_type != SHT_SYMTAB:
            continue
        result = {}
        strtab_offset = sections[link][4]
        for pos in range(offset, offset + size, entsize or 24):
            name_offset, _, _, shndx = struct.unpack_from("<IBBH", data, pos)
            if shndx == 0 or shndx >= shnum:  # undefined, absolute, common
                continue
            start = strtab_offset + name_offset
            name = data[start:data.index(b"\0", start)].decode(errors="replace")
            result[name] = sections[shndx][2]
    return result


def check(path):
    symbols = symbol_sections(path)
    if symbols is None:
        print(f"{path}: no symbol table")
        return 1
    failures = []
    for name in READ_ONLY:
        if name not in symbols:
            failures.append(f"{name} is not defined")
        elif symbols[name] & SHF_WRITE:
            failures.append(f"{name} lies in writable memory")
    failures += [f"{name} is linked in" for name in ABSENT if name in symbols]
    for failure in failures:
        print(f"{path}: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))
