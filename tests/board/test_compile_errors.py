"""Compile errors at the friendly prompt and in paste mode end in their SyntaxError, and the
prompt goes on working: return in class bodies (plain, nested, inside a function)."""
import sys

from harness import expect, run_board

RETURN_OUTSIDE = b"SyntaxError: 'return' outside function\r\n"

# (keys typed, the traceback's last frame line), in one session; after each, 1+1 must give 2.
CASES = [
    (b"class A:\r    return 1\r\r", b'  File "<stdin>", line 2, in A\r\n'),
    (b"\x05class B:\r    class C:\r        return\r\x04", b'  File "<stdin>", line 3, in C\r\n'),
    (b"def f():\r    class D:\r        return 5\r\r", b'  File "<stdin>", line 3, in D\r\n'),
]


def main(sim, elf):
    keys = b"".join(k + b"1+1\r" for k, _ in CASES)
    status, out, err = run_board(sim, elf, b"k" + keys + b"\x02\x04")
    expect(status == 0, f"simulator status {status}: {err}")
    rest = out
    for typed, frame in CASES:
        at = rest.find(frame + RETURN_OUTSIDE)
        expect(at >= 0, f"{typed!r}: no {frame + RETURN_OUTSIDE!r} in {rest[:400]!r}")
        rest = rest[at + len(frame + RETURN_OUTSIDE):]
        expect(rest.startswith(b">>> 1+1\r\n2\r\n"), f"{typed!r}: prompt after the error: {rest[:80]!r}")
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
