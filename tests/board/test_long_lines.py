"""A line longer than the heap can hold, typed at the friendly prompt, on a continuation line
or into input(): MemoryError, and the whole line is dropped, so no part of it runs later."""
import re
import sys

from harness import expect, run_board

LONG = b"1+" * 50000 + b"1"  # about 100 KB: more than the heap can give one buffer
MEMORY_ERROR = re.compile(rb"\r\nMemoryError: memory allocation failed, allocating \d+ bytes\r\n")
P = b">>> "

# (keys typed after the prompt opens, what follows the MemoryError line)
CASES = [
    ("first line", LONG + b"\rprint('next', 6 * 7)\r", P + b"print('next', 6 * 7)\r\nnext 42\r\n" + P),
    ("continuation line", b"if 1:\r" + LONG + b"\rprint('after')\r", P + b"print('after')\r\nafter\r\n" + P),
    ("line cut by Ctrl-C", LONG + b"\x03print('cut')\r", P + b"print('cut')\r\ncut\r\n" + P),
    # The program prints the error it caught in the prompt's form.
    ("input()", b"\x05try:\r    input()\rexcept MemoryError as e:\r    print('\\nMemoryError:', e)\r"
     b"print(repr(input()))\r\x04" + LONG + b"\rshort\r", b"short\r\n'short'\r\n" + P),
]


def main(sim, elf):
    for name, keys, after in CASES:
        status, out, err = run_board(sim, elf, b"k" + keys, timeout=300)
        expect(status == 0, f"{name}: simulator status {status}: {err}")
        errors = list(MEMORY_ERROR.finditer(out))
        expect(len(errors) == 1, f"{name}: {len(errors)} MemoryError lines: {out[-300:]!r}")
        rest = out[errors[0].end():]
        expect(rest == after, f"{name}: after the MemoryError\n got {rest[:300]!r}\nwant {after!r}")
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
