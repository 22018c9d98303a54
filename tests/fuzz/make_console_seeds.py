#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_console into DIR: what a person types at the friendly
prompt (lines, cursor keys, history, Tab completion, paste mode, Ctrl-C) and what a host
tool sends to the raw prompt (programs of the Python corpus, plain and by raw paste)."""
import glob
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
UP, DOWN, LEFT, RIGHT, HOME, END, DEL = b"\x1b[A", b"\x1b[B", b"\x1b[D", b"\x1b[C", b"\x1b[H", b"\x1b[F", b"\x1b[3~"

TYPED = [
    b"1+2\r",
    b"x = 5\rprint(x * 3)\r" + UP + b"\r" + UP + UP + b"\r",
    b"for i in range(3):\r    print(i)\r\r",
    b"def f(a):\rreturn a + 1\r\b\b\b\b\rf(2)\r",
    b"imp\tsy\t\rsys.\t\t\r",
    b"abcdef" + LEFT + LEFT + b"X" + HOME + b"Y" + END + b"Z" + DEL + b"\b\r",
    b"print('hello')" + LEFT * 3 + b"\x1b[1~\x1b[4~" + b"\x03",
    b"\x05if True:\r    print('pasted')\r\x04",
    b"while True:\r    pass\r\r\x03",
    b"\x01print(1)\x04\x02" + DOWN + b"\r",
    b"'\xc3\xa9\xe2\x82\xac'" + LEFT + b"\b\r",
]


def raw(program):
    return b"\x01" + program + b"\x04"


def raw_paste(program):
    return b"\x01\x05A\x01" + program + b"\x04"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = list(TYPED)
    for path in sorted(glob.glob(os.path.join(HERE, "..", "python", "*", "*.py")))[:40]:
        with open(path, "rb") as fh:
            program = fh.read()
        if len(program) < 3000:
            seeds.append(raw(program) if len(seeds) % 2 else raw_paste(program))
    for i, seed in enumerate(seeds):
        with open(os.path.join(out, "seed%03d" % i), "wb") as fh:
            fh.write(seed)


if __name__ == "__main__":
    main()
