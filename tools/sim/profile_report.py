#!/usr/bin/env python3
"""Folds a simulator profile (--profile FILE) into executed instructions per function of
the firmware, most first.

Usage: profile_report.py PROFILE FIRMWARE.elf [N]"""
import bisect
import subprocess
import sys


def functions(elf):
    out = subprocess.run(["arm-none-eabi-nm", "-n", "-C", elf], capture_output=True, text=True).stdout
    starts, names = [], []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "tTwW":
            starts.append(int(parts[0], 16) & ~1)
            names.append(parts[2])
    return starts, names


def main(profile, elf, top=25):
    starts, names = functions(elf)
    totals = {}
    with open(profile) as fh:
        for line in fh:
            address, count = line.split()
            i = bisect.bisect_right(starts, int(address, 16)) - 1
            name = names[i] if i >= 0 else "?"
            totals[name] = totals.get(name, 0) + int(count)
    whole = sum(totals.values()) or 1
    for name, count in sorted(totals.items(), key=lambda kv: -kv[1])[:top]:
        print("%12d %5.1f%%  %s" % (count, 100.0 * count / whole, name))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 25)
