#!/usr/bin/env python3
"""Measures Python programs on the simulated board in executed instructions: each program
runs through the raw REPL under the virtual clock, and the instructions of a run of `pass`
are taken off, so what remains is the program itself (compile and run). Given program files
(such as tests/bench/programs/*.py), it measures those instead and shows their output.

Usage: bench_python.py SIM ELF [PROGRAM.py ...]"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

LOOPS = 100000

PROGRAMS = {
    "empty loop at module level, for i in range(100000)": b"for i in range(100000):\n    pass\n",
    "empty loop in a function, for i in range(100000)":
        b"def f():\n    for i in range(100000):\n        pass\nf()\n",
    "while loop in a function, i += 1 up to 100000":
        b"def f():\n    i = 0\n    while i < 100000:\n        i += 1\nf()\n",
    "while loop at module level, i += 1 up to 100000":
        b"i = 0\nwhile i < 100000:\n    i += 1\n",
    "recursive fib(20)": b"def fib(n):\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\nfib(20)\n",
}

DEPTH_PROGRAM = (b"def f(n):\n    try:\n        return f(n + 1)\n    except RuntimeError:\n"
                 b"        return n\nprint('depth', f(0))\n")


def run(sim, elf, program):
    with tempfile.TemporaryDirectory() as tmp:
        proc = subprocess.run([sim, "--clock", "virtual", "--exit-on-eof", "--icount", "--drive",
                               os.path.join(tmp, "d.img"), elf], input=b"\r\x01" + program + b"\x04",
                              capture_output=True, timeout=600)
    count = int(re.search(rb"icount: (\d+)", proc.stderr).group(1))
    return count, proc.stdout


def reply_parts(stdout):
    """A raw REPL exchange's program output and error text."""
    parts = stdout.split(b"OK", 1)[-1].split(b"\x04")
    text = [p.decode(errors="replace") for p in parts[:2]]
    return text[0], text[1] if len(text) > 1 else ""


def measure_files(sim, elf, paths):
    sources = [b"pass\n"]
    for path in paths:
        with open(path, "rb") as fh:
            sources.append(fh.read())
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda p: run(sim, elf, p), sources))
    base = results[0][0]
    for path, (count, out) in zip(paths, results[1:]):
        output, error = reply_parts(out)
        print("%s: %.2f M instructions" % (os.path.basename(path), (count - base) / 1e6))
        print("  " + " / ".join((output + error).split("\r\n")).strip(" /"))


def main(sim, elf):
    programs = [b"pass\n", b""] + list(PROGRAMS.values()) + [DEPTH_PROGRAM]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(lambda p: run(sim, elf, p), programs))
    (base, _), (empty, _) = results[0], results[1]
    print("raw REPL round trip of `pass`: %d instructions" % (base - empty))
    for name, (count, _) in zip(PROGRAMS, results[2:]):
        program = count - base
        per_loop = " (%d per iteration)" % (program // LOOPS) if "100000" in name else ""
        print("%s: %d instructions%s" % (name, program, per_loop))
    out = results[-1][1]
    print("maximum recursion depth: %s" % re.search(rb"depth (\d+)", out).group(1).decode())


if __name__ == "__main__":
    if len(sys.argv) > 3:
        measure_files(sys.argv[1], sys.argv[2], sys.argv[3:])
    else:
        main(sys.argv[1], sys.argv[2])
