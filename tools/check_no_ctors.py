#!/usr/bin/env python3
"""Fails when a firmware ELF has static constructors.

The board's reset handler runs no constructors, so every constant table must be constant-
initialised: a non-empty .init_array, .preinit_array or .ctors section means some object
would silently stay uninitialised.

usage: check_no_ctors.py FIRMWARE.elf
Exit status: 0 clean, 1 constructor sections found (listed on stdout), 2 could not check.
"""

import struct
import sys

CONSTRUCTOR_SECTIONS = {".init_array", ".preinit_array", ".ctors"}
SHT_NOBITS = 8


def sections(data):
    """Yields (name, type, size) for every section of an ELF file (32- or 64-bit, either endian)."""
    if data[:4] != b"\x7fELF":
        raise ValueError("not an ELF file")
    is64 = data[4] == 2
    endian = "<" if data[5] == 1 else ">"
    if is64:
        shoff, = struct.unpack_from(endian + "Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from(endian + "HHH", data, 0x3A)
        header = endian + "IIQQQQIIQQ"
    else:
        shoff, = struct.unpack_from(endian + "I", data, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from(endian + "HHH", data, 0x2E)
        header = endian + "IIIIIIIIII"
    entries = [struct.unpack_from(header, data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = entries[shstrndx][4] if entries else 0
    for entry in entries:
        name_at = names_offset + entry[0]
        name = data[name_at:data.index(b"\0", name_at)].decode()
        yield name, entry[1], entry[5]


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    path = sys.argv[1]
    try:
        with open(path, "rb") as f:
            found = [(name, size) for name, kind, size in sections(f.read())
                     if name in CONSTRUCTOR_SECTIONS and size > 0 and kind != SHT_NOBITS]
    except (OSError, ValueError, struct.error) as e:
        print(f"check_no_ctors: {path}: {e}", file=sys.stderr)
        return 2
    for name, size in found:
        print(f"{path}: static constructors: {name} holds {size} bytes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
