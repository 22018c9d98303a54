#!/usr/bin/env python3
"""The anchor programs (tests/bench/anchors, the same work as twin Lua 5.4 programs) measured
on the board in executed instructions, beside Lua's figures on the same simulated board. A
benchmark, not a test: compare its table before and after a change.

Usage: bench_anchors.py SIM ELF"""
import concurrent.futures
import os
import sys

from bench_python import reply_parts, run

HERE = os.path.dirname(os.path.abspath(__file__))
# Millions of instructions of Lua 5.4 (32-bit integers and floats, -Os) on the same board;
# loop is compared with Lua's loop whose value is stored in a global, as a module-level
# Python loop must do.
LUA = {"empty": 0.1, "loop": 11.0, "whileg": 31.9, "fib": 6.2, "strdict": 4.7, "floats": 20.5,
       "sort": 3.1, "listops": 1.8, "objects": 18.7}


def reply_text(stdout):
    """The program's output, or the last line of its error, from a raw REPL exchange."""
    output, error = reply_parts(stdout)
    if error.strip():
        return "FAILS: " + error.strip().splitlines()[-1][:60]
    return " ".join(output.split())[:60]


def main(sim, elf):
    names = list(LUA)
    programs = [b"pass\n"]
    for name in names:
        with open(os.path.join(HERE, "anchors", name + ".py"), "rb") as fh:
            programs.append(fh.read())
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda p: run(sim, elf, p), programs))
    base = results[0][0]
    print("| program | Verdil M instr | Lua M instr | ratio | output |")
    print("|---|---|---|---|---|")
    for name, (count, out) in zip(names, results[1:]):
        millions = (count - base) / 1e6
        print("| %s | %.1f | %.1f | %.1fx | %s |" % (name, millions, LUA[name], millions / LUA[name], reply_text(out)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
