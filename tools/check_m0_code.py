#!/usr/bin/env python3
"""Fails when a firmware ELF holds code a Cortex-M0+ (ARMv6-M) cannot run.

Emulators run Thumb-2 code that the real core rejects, so the build checks the disassembly:
every 32-bit encoding other than BL, DMB, DSB, ISB, MRS and MSR is an error, and so are the
16-bit Thumb-2 additions CBZ, CBNZ and IT. Data in code (literal pools, shown as .word,
.short or .byte) is skipped.

usage: check_m0_code.py [--objdump PROGRAM] FIRMWARE.elf
Exit status: 0 clean, 1 offending instructions (listed on stdout), 2 could not check.
"""

import argparse
import os
import re
import subprocess
import sys

ALLOWED_32BIT = {"bl", "dmb", "dsb", "isb", "mrs", "msr"}
THUMB2_ONLY_16BIT = re.compile(r"^(cbn?z|it[te]{0,3})$")

# "   8:\tf7ff fff7 \tbl\t0 <reset>" or "   c:\t2201      \tmoveq\tr2, #1": a tab always comes
# before the mnemonic (rows of data have spaces and their characters there instead).
INSTRUCTION = re.compile(
    r"^\s*(?P<addr>[0-9a-f]+):\s+(?P<hex>[0-9a-f]{4}(?: [0-9a-f]{4})?|[0-9a-f]{8}|[0-9a-f]{2})"
    r" *\t(?P<mnemonic>\S+)(?P<operands>.*)$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(?P<name>[^>]+)>:$")
# objdump shows constant data placed among code as rows of hex groups and their characters:
# "   1f3b4:\t0778 0002 0000 0037 0201 ...    x.....7..."; the third group is no mnemonic.
DATA_ROW = re.compile(r"^[0-9a-f]{4,8}$")


def base_mnemonic(mnemonic):
    """'ldr.w' -> 'ldr', 'bl' -> 'bl'; condition suffixes stay (they are part of the name)."""
    return mnemonic.split(".", 1)[0].lower()


def offending(disassembly):
    """Yields (function, line) for every instruction an ARMv6-M core does not have."""
    function = "?"
    for line in disassembly.splitlines():
        if m := FUNCTION.match(line):
            function = m["name"]
            continue
        m = INSTRUCTION.match(line)
        if not m or m["mnemonic"].startswith(".") or DATA_ROW.match(m["mnemonic"]):
            continue  # not an instruction, or data in code
        name = base_mnemonic(m["mnemonic"])
        is_32bit = " " in m["hex"]
        if (is_32bit and name not in ALLOWED_32BIT) or (not is_32bit and THUMB2_ONLY_16BIT.match(name)):
            yield function, line.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("elf")
    parser.add_argument("--objdump", default=os.environ.get("OBJDUMP", "arm-none-eabi-objdump"))
    args = parser.parse_args()
    try:
        result = subprocess.run([args.objdump, "-d", args.elf], capture_output=True, text=True)
    except OSError as e:
        print(f"check_m0_code: cannot run {args.objdump}: {e}", file=sys.stderr)
        return 2
    if result.returncode != 0:
        print(f"check_m0_code: {args.objdump} failed:\n{result.stderr}", file=sys.stderr)
        return 2
    found = list(offending(result.stdout))
    for function, line in found:
        print(f"{args.elf}: not ARMv6-M, in {function}: {line}")
    if found:
        print(f"check_m0_code: {len(found)} instruction(s) a Cortex-M0+ cannot execute", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
