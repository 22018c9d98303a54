#!/usr/bin/env python3
"""Programs at the limits of the compiler: counts of parameters, defaults, keyword-only
arguments, cells, closed-over variables, nested functions, constants, names, call arguments,
nesting depth and line lengths at the boundaries 2^7, 2^8, 2^15, 2^16 and just past them,
run on the host build and on the board. Each must end either with the value it computes or
with one of the Python exceptions a limit may give; a reset, a fault, a failed assertion or a
wrong value is a failure. The prompt must keep working after each: the programs run one
after another in one raw REPL session, and a program that breaks it is reported.

Usage: extreme.py [--host VERDIL_HOST] [--sim SIM --elf ELF] [--long]
By default the sizes up to 2^8 + 1 run everywhere and, of the larger ones, the programs up to
CI_PROGRAM_BYTES on the host only; --long (or VERDIL_LONG_TESTS=1) runs every program on the
host and on the board. A host build with the
sanitizers (cmake -DVERDIL_SANITIZE=ON -DVERDIL_BUILD_FIRMWARE=OFF) is run the same way."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boardrun import Board, parse_arguments  # noqa: E402

SMALL_SIZES = [127, 128, 129, 255, 256, 257]
# The largest program of the large sizes that the short form sends.
CI_PROGRAM_BYTES = 140000
LARGE_SIZES = [2 ** 15, 2 ** 15 + 1, 2 ** 16, 2 ** 16 + 1]

# What a limit may end in: the code format's limits, a frame larger than the Python stack,
# too deep a nesting for the parser or compiler, a program larger than the heap.
LIMIT_ERRORS = {
    "SyntaxError": None,
    "RuntimeError": re.compile(r"pystack exhausted|bytecode overflow|maximum recursion depth exceeded"),
    "MemoryError": None,
}


def names(prefix, n):
    return ["%s%d" % (prefix, i) for i in range(n)]


def cases(n):
    """(name, program, expected output when the program completes) for size n."""
    out = []

    def add(name, program, value):
        out.append(("%s %d" % (name, n), program, "%s\n" % value))

    p = names("p", n)
    add("positional parameters", "def f(%s):\n    return %s\nprint(f(*range(%d)))\n" % (", ".join(p), p[-1], n), n - 1)
    add("positional defaults", "def f(%s):\n    return %s\nprint(f())\n" %
        (", ".join("%s=%d" % (x, i) for i, x in enumerate(p)), p[-1]), n - 1)
    add("defaults then any statement", "def f(%s):\n    pass\nprint(%d)\n" % (", ".join(x + "=0" for x in p), n), n)
    add("keyword-only parameters", "def f(*, %s):\n    return %s\nprint(f(**{%s}))\n" %
        (", ".join(p), p[-1], ", ".join("'%s': %d" % (x, i) for i, x in enumerate(p))), n - 1)
    add("keyword-only defaults", "def f(*, %s):\n    return %s\nprint(f())\n" %
        (", ".join("%s=%d" % (x, i) for i, x in enumerate(p)), p[-1]), n - 1)
    add("lambda defaults", "f = lambda %s: %s\nprint(f())\n" %
        (", ".join("%s=%d" % (x, i) for i, x in enumerate(p)), p[-1]), n - 1)
    add("parameters that are cells", "def f(%s):\n    def g():\n        return %s\n    return g()\nprint(f(*range(%d)))\n"
        % (", ".join(p), " + ".join(p), n), n * (n - 1) // 2)
    add("cell on the last parameter", "def f(%s):\n    def g():\n        return %s\n    return g()\nprint(f(*range(%d)))\n"
        % (", ".join(p), p[-1], n), n - 1)
    v = names("v", n)
    add("closed-over variables", "def f():\n%s    def g():\n        return %s\n    return g()\nprint(f())\n" %
        ("".join("    %s = %d\n" % (x, i) for i, x in enumerate(v)), " + ".join(v)), n * (n - 1) // 2)
    add("cell after many locals", "def f():\n%s    def g():\n        return %s\n    return g()\nprint(f())\n" %
        ("".join("    %s = %d\n" % (x, i) for i, x in enumerate(v)), v[-1]), n - 1)
    add("locals", "def f():\n%s    return %s\nprint(f())\n" %
        ("".join("    %s = %d\n" % (x, i) for i, x in enumerate(v)), v[-1]), n - 1)
    # Blocks nest by indentation, so their source grows with the square of the depth: one
    # space per level, and only the small sizes.
    if n <= max(SMALL_SIZES):
        nested = "x = 1\n"
        for i in range(n):
            nested += " " * i + "def f%d():\n" % i
        nested += " " * n + "return x\n"
        add("nested functions", nested + "print(%d)\n" % n, n)
        closures = "def f0():\n x = 1\n"
        for i in range(1, n):
            closures += " " * i + "def f%d():\n" % i
        closures += " " * n + "return x\n"
        for i in range(n - 1, 0, -1):
            closures += " " * i + "return f%d()\n" % i
        add("nested closures", closures + "print(f0())\n", 1)
        add("nested ifs", "".join(" " * i + "if 1:\n" for i in range(n)) + " " * n + "x = 5\nprint(x)\n", 5)
        add("nested try blocks with break",
            "for i in range(1):\n" + "".join(" " * (i + 1) + "try:\n" for i in range(n)) + " " * (n + 1) + "break\n" +
            "".join(" " * (i + 1) + "finally:\n" + " " * (i + 2) + "pass\n" for i in reversed(range(n))) +
            "print(1)\n", 1)
    add("constants", "a = [%s]\nprint(len(a))\n" % ", ".join("%d" % (2 ** 40 + i) for i in range(n)), n)
    add("names", "".join("n%d = %d\n" % (i, i) for i in range(n)) + "print(n%d)\n" % (n - 1), n - 1)
    add("call arguments", "def f(*a):\n    return len(a)\nprint(f(%s))\n" % ", ".join(["1"] * n), n)
    add("keyword arguments", "def f(**k):\n    return len(k)\nprint(f(%s))\n" % ", ".join("k%d=1" % i for i in range(n)), n)
    add("unpacking", "%s, *r = range(%d)\nprint(len(r))\n" % (", ".join(names("u", n)), n + 1), 1)
    add("unpacking after a star", "*r, %s = range(%d)\nprint(len(r))\n" % (", ".join(names("u", n)), n + 1), 1)
    add("parentheses", "x = %s1%s\nprint(x)\n" % ("(" * n, ")" * n), 1)
    add("nested lists", "x = %s%s\nprint(len(x))\n" % ("[" * n, "]" * n), 1)
    add("line length", "s = '%s'\nprint(len(s))\n" % ("x" * n), n)
    add("long expression", "print(%s)\n" % "+".join(["1"] * n), n)
    add("long jump", "x = 0\nif x:\n" + "    x = [%s]\n" % ", ".join(["x"] * n) * 8 + "print(x)\n", 0)
    add("elifs", "x = %d\n" % n + "if x == 0:\n    y = 0\n" + "".join("elif x == %d:\n    y = %d\n" % (i, i) for i in range(1, n)) +
        "else:\n    y = -1\nprint(y)\n", -1)
    return out


# The reproductions of the reports, each with the one outcome it must have.
FIXED = [
    ("return in a class body", "class A:\n    return 1\n", "SyntaxError: 'return' outside function"),
    ("return in a nested class", "class A:\n    class B:\n        return\n", "SyntaxError: 'return' outside function"),
    ("return in a class in a function", "def f():\n    class A:\n        return 5\n    return A\nf()\n",
     "SyntaxError: 'return' outside function"),
    ("256 closed-over variables",
     "def f():\n%s    def g():\n        return %s\n    return g\n" % ("".join("    v%d = 0\n" % i for i in range(256)),
                                                                 " + ".join(names("v", 256))),
     "SyntaxError: too many args"),
    ("cell on parameter 256", "def f(%s):\n    def g():\n        return p256\n    return g\n" % ", ".join(names("p", 257)),
     "SyntaxError: too many args"),
]


def outcome(result):
    """The last line of what the board printed, or None when the session broke."""
    if result[0] is None:
        return None
    text = (result[0] + result[1]).decode("utf-8", "replace")
    return text


def acceptable(text, expected):
    if text == expected:
        return True
    lines = text.strip().splitlines()
    # An error before the program runs (reading or compiling it) may come without a traceback.
    if not lines or (len(lines) > 1 and lines[0] != "Traceback (most recent call last):"):
        return False
    kind, _, message = lines[-1].partition(": ")
    if kind not in LIMIT_ERRORS:
        return False
    pattern = LIMIT_ERRORS[kind]
    return pattern is None or pattern.fullmatch(message) is not None


def check(board, named, label):
    results = board.run([program.encode() for _, program, _ in named])
    bad = 0
    for (name, program, expected), result in zip(named, results):
        text = outcome(result)
        if expected.startswith(("SyntaxError", "RuntimeError")):
            ok = text is not None and text.strip().splitlines()[-1:] == [expected]
        else:
            ok = text is not None and acceptable(text, expected)
        if not ok:
            bad += 1
            shown = text if text is not None else "<session broke> " + result[2].decode("utf-8", "replace")
            print("FAIL %s: %s (%d bytes)\n--- want %r\n--- got\n%s" % (label, name, len(program), expected, shown))
        elif os.environ.get("VERDIL_SHOW_OUTCOMES"):
            print("%s: %s -> %s" % (label, name, text.strip().splitlines()[-1]))
    print("%s: %d programs, %d failed" % (label, len(named), bad))
    return bad


def main():
    args = parse_arguments()
    long_form = args.long
    small = FIXED + [c for n in SMALL_SIZES for c in cases(n)]
    large = [c for n in LARGE_SIZES for c in cases(n)]
    if not long_form:
        # Sending a program costs time in proportion to its size: the short form keeps the
        # large sizes whose programs stay small.
        large = [c for c in large if len(c[1]) <= CI_PROGRAM_BYTES]
    bad = 0
    if args.host:
        bad += check(Board(host=args.host, timeout=600, isolate=True), small + large, "host")
    if args.sim and args.elf:
        bad += check(Board(sim=args.sim, elf=args.elf, timeout=1800, isolate=True), small + (large if long_form else []), "board")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
