#!/usr/bin/env python3
"""Measures Python programs on the simulated board in executed instructions: each program
runs through the raw REPL under the virtual clock, and the instructions of a run of `pass`
are taken off, so what remains is the program itself (compile and run).

Usage: bench_python.py SIM ELF"""
import os
import re
import subprocess
import sys
import tempfile

PROGRAMS = {
    "empty loop, for i in range(100000)": b"for i in range(100000):\n    pass\n",
    "recursive fib(20)": b"def fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\nfib(20)\n",
}


def run(sim, elf, program):
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.run([sim, "--clock", "virtual", "--exit-on-eof", "--icount", "--drive",
                               os.path.join(tmp, "d.img"), elf], input=b"\r\x01" + program + b"\x04",
                              capture_output=True, timeout=600)
    count = int(re.search(rb"icount: (\d+)", proc.stderr).group(1))
    return count, proc.stdout


def main(sim, elf):
    base, _ = run(sim, elf, b"pass\n")
    empty, _ = run(sim, elf, b"")
    print("raw REPL round trip of `pass`: %d instructions" % (base - empty))
    for name, program in PROGRAMS.items():
        count, _ = run(sim, elf, program)
        print("%s: %d instructions" % (name, count - base))
    depth_program = (b"def f(n):\n    try:\n        return f(n + 1)\n    except RuntimeError:\n"
                     b"        return n\nprint('depth', f(0))\n")
    _, out = run(sim, elf, depth_program)
    print("maximum recursion depth: %s" % re.search(rb"depth (\d+)", out).group(1).decode())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
