#!/usr/bin/env python3
"""Big-integer arithmetic of the host build checked against this Python's own integers.

The program below makes its operands with a 64-bit linear congruential generator (so both
interpreters make the same ones), applies every operator to thousands of operand pairs of up
to a few thousand bits, both signs, and prints, per operator, a digest of all results. The
host build runs it through the raw REPL; this Python runs the same text; the lines must agree.
A mismatch names the operator and the first pair (by index) whose result differs.

Usage: bigint_vs_cpython.py --host VERDIL_HOST [--pairs N] [--seed S]"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import run_tests  # noqa: E402

PROGRAM = r'''
M64 = (1 << 64) - 1
state = SEED
def rand64():
    global state
    state = (state * 6364136223846793005 + 1442695040888963407) & M64
    return state >> 11

def operand(max_bits):
    bits = rand64() % max_bits + 1
    v = 0
    n = 0
    while n < bits:
        v = (v << 53) | rand64()
        n += 53
    v >>= n - bits
    v |= 1 << (bits - 1)
    kind = rand64() % 8
    if kind == 0:
        v = (1 << bits) - 1          # all ones: carries and borrows through every digit
    elif kind == 1:
        v = 1 << (bits - 1)          # a power of two
    elif kind == 2:
        v = rand64() % 70000         # small values against big ones
    return -v if rand64() & 1 else v

MOD = (1 << 61) - 1
def digest(acc, r):
    return (acc * 1000003 + r) % MOD

names = ["+", "-", "*", "//", "%", "divmod", "&", "|", "^", "<<", ">>", "cmp", "~-abs", "**", "text", "bytes"]
accs = [0] * len(names)
# Operands are made as they are used: the heap of a board-sized build holds only a few.
for i in range(PAIRS):
    a = operand(3000)
    b = operand(3000 if i % 3 else 40)
    results = [a + b, a - b, a * b]
    if b != 0:
        q, r = divmod(a, b)
        results += [a // b, a % b, q * 3 + r]
    else:
        results += [0, 0, 0]
    results += [a & b, a | b, a ^ b]
    results += [a << (abs(b) % 300), a >> (abs(b) % 3500)]
    results += [(a < b) * 4 + (a == b) * 2 + (a > b) + (a <= b) * 8 + (a >= b) * 16 + (a != b) * 32]
    results += [~a + 3 * (-a) + 5 * abs(a)]
    results += [a ** (abs(b) % 4) + (b % 1000) ** 3]
    t = str(a) + hex(a) + oct(a) + bin(b % 1000000)
    results += [int(str(a)) - a + int(hex(a), 16) - a + int(oct(a), 0) - a + len(t)]
    m = abs(a)
    results += [int.from_bytes(m.to_bytes(400, 'big'), 'big') - m + int.from_bytes(m.to_bytes(400, 'little'), 'little') - m]
    for k, r in enumerate(results):
        accs[k] = digest(accs[k], r)
for k in range(len(names)):
    print(names[k], accs[k])
'''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--pairs", type=int, default=3000)
    parser.add_argument("--seed", type=int, default=20270104)
    parser.add_argument("--timeout", type=float, default=300)
    args = parser.parse_args()
    args.sim = args.elf = None
    program = PROGRAM.replace("SEED", str(args.seed)).replace("PAIRS", str(args.pairs))
    out, err = run_tests.run_on_board(args, program.encode())
    got = run_tests.normalise(out + err).decode(errors="replace")
    env = {}
    import io, contextlib
    buf = io.StringIO()
    with contextlib.redirect_stdout(buf):
        exec(program, env)
    want = buf.getvalue()
    if got != want:
        print("host build:\n" + got + "\nCPython:\n" + want)
        return 1
    print("%d pairs agree:\n%s" % (args.pairs, want))
    return 0


if __name__ == "__main__":
    sys.exit(main())
