#!/usr/bin/env python3
"""Differential test of control flow: random programs over for/while/try/except/else/finally/
with/break/continue/return/yield/raise and calls that raise through finally blocks, each logging the path it takes and the values it
returns, run on the host build (and a sample on the board) and compared with what standard
Python 3 prints for the same program.

Usage: control_flow.py --host VERDIL_HOST [--sim SIM --elf ELF] [--seed N] [--count N]
                       [--board-count N] [--long]
--long (or VERDIL_LONG_TESTS=1 in the environment) runs the long form: many more programs,
all of them on the host and a larger sample on the board."""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boardrun import differential_main  # noqa: E402

PRELUDE = '''log = []
class E1(Exception):
    pass
class E2(Exception):
    pass
class CM:
    def __init__(self, n, swallow):
        self.n = n
        self.swallow = swallow
    def __enter__(self):
        log.append(('enter', self.n))
        return self
    def __exit__(self, t, v, tb):
        log.append(('exit', self.n, None if t is None else t.__name__))
        return self.swallow
def report(e):
    print('exc', type(e).__name__, e.args if isinstance(e, (E1, E2)) else '')
def inner(k):
    if k % 3 == 0:
        raise E1(k)
    return k
def outer(k, a):
    try:
        log.append(('inner', inner(k + a)))
    finally:
        log.append(('outer', k))
    return k
'''

# Drives a generator: up to a fixed number of items, then close() whatever is left; with
# throw_at, an exception is thrown in at that item instead of asking for it.
GEN_DRIVER = '''def drive(it, throw_at):
    out = []
    try:
        while len(out) < 40:
            if len(out) == throw_at:
                out.append(('thrown', it.throw(E2(99))))
            else:
                out.append(next(it))
        it.close()
        out.append('closed')
    except StopIteration as e:
        out.append(('stop', e.value))
    return out
'''


class Gen:
    """Writes one random program. Every loop is bounded, so every program ends."""

    def __init__(self, rng, kind):
        self.rng = rng
        self.kind = kind  # 'func', 'gen' or 'module'
        self.tag = 0
        self.loop_vars = 0
        self.lines = []

    def next_tag(self):
        self.tag += 1
        return self.tag

    def emit(self, indent, text):
        self.lines.append("    " * indent + text)

    def cond(self, ctx):
        names = ["a"] + ctx["vars"]
        return "%s == %d" % (self.rng.choice(names), self.rng.randrange(3))

    def block(self, indent, depth, ctx):
        n = self.rng.choice([1, 1, 2, 2, 3])
        for k in range(n):
            # A jump mostly ends its block; now and then dead code follows it.
            self.stmt(indent, depth, ctx, k == n - 1 or self.rng.random() < 0.05)

    def stmt(self, indent, depth, ctx, may_leave):
        r = self.rng
        choices = ["log", "call"]
        if depth < 3:
            choices += ["if", "for", "while", "try", "try", "with"]
        if self.kind == "gen":
            choices += ["yield", "yield"]
        if may_leave:
            choices += ["raise"]
            if ctx["loop"]:
                choices += ["break", "continue", "break", "continue"]
            if self.kind != "module":
                choices += ["return", "return"]
            if ctx["handler"]:
                choices += ["reraise"]
        what = r.choice(choices)
        t = self.next_tag()
        if what == "log":
            self.emit(indent, "log.append(%d)" % t)
        elif what == "call":
            # Calls two levels deep whose exception (when k + a is a multiple of 3) passes a
            # finally block on the way out.
            self.emit(indent, "log.append(('call', outer(%d, a)))" % t)
        elif what == "raise":
            self.emit(indent, "raise %s(%d)" % (r.choice(["E1", "E2"]), t))
        elif what == "reraise":
            self.emit(indent, "raise")
        elif what in ("break", "continue"):
            if r.random() < 0.5:
                self.emit(indent, "log.append(%d)" % t)
            self.emit(indent, what)
        elif what == "return":
            self.emit(indent, r.choice(["return %d" % t, "return (%d, log[-1:])" % t]))
        elif what == "yield":
            self.emit(indent, r.choice(["yield %d" % t, "x = yield %d" % t]))
        elif what == "if":
            self.emit(indent, "if %s:" % self.cond(ctx))
            self.block(indent + 1, depth + 1, ctx)
            if r.random() < 0.5:
                self.emit(indent, "else:")
                self.block(indent + 1, depth + 1, ctx)
        elif what == "for":
            v = "i%d" % self.loop_vars
            self.loop_vars += 1
            it = r.choice(["range(%d)" % r.randrange(4), "range(a + %d)" % r.randrange(3),
                           "range(1, %d)" % r.randrange(4), "[0, 1, 2][:%d]" % r.randrange(4),
                           "iter((2, 1, 0))", "range(2, -1, -1)"])
            self.emit(indent, "for %s in %s:" % (v, it))
            self.block(indent + 1, depth + 1, dict(ctx, loop=True, vars=ctx["vars"] + [v]))
            if r.random() < 0.3:
                self.emit(indent, "else:")
                self.emit(indent + 1, "log.append(%d)" % self.next_tag())
                self.block(indent + 1, depth + 1, ctx)
        elif what == "while":
            v = "w%d" % self.loop_vars
            self.loop_vars += 1
            self.emit(indent, "%s = 0" % v)
            self.emit(indent, "while %s < %d:" % (v, r.randrange(4)))
            self.emit(indent + 1, "%s += 1" % v)
            self.block(indent + 1, depth + 1, dict(ctx, loop=True, vars=ctx["vars"] + [v]))
            if r.random() < 0.3:
                self.emit(indent, "else:")
                self.emit(indent + 1, "log.append(%d)" % self.next_tag())
                self.block(indent + 1, depth + 1, ctx)
            # The counter after the loop shows whether anything overwrote it.
            self.emit(indent, "log.append(('%s', %s))" % (v, v))
        elif what == "with":
            items = ["CM(%d, %s)" % (self.next_tag(), r.choice(["False", "False", "True"]))
                     for _ in range(r.choice([1, 1, 2]))]
            if r.random() < 0.3:
                items[0] += " as c%d" % t
            self.emit(indent, "with %s:" % ", ".join(items))
            self.block(indent + 1, depth + 1, ctx)
        elif what == "try":
            self.emit(indent, "try:")
            self.block(indent + 1, depth + 1, ctx)
            n_except = r.choice([0, 1, 1, 2])
            has_finally = n_except == 0 or r.random() < 0.4
            for k in range(n_except):
                form = r.choice(["E1", "E2", "(E1, E2)", "Exception", "bare", "E1 as e", "Exception as e"])
                if form == "bare":
                    if k != n_except - 1:
                        form = "E2"
                    else:
                        self.emit(indent, "except:")
                if form != "bare":
                    self.emit(indent, "except %s:" % form)
                if " as e" in form:
                    self.emit(indent + 1, "log.append(('caught', e.args))")
                elif r.random() < 0.5:
                    self.emit(indent + 1, "log.append(%d)" % self.next_tag())
                self.block(indent + 1, depth + 1, dict(ctx, handler=True))
            if n_except and r.random() < 0.3:
                self.emit(indent, "else:")
                self.emit(indent + 1, "log.append(%d)" % self.next_tag())
                self.block(indent + 1, depth + 1, ctx)
            if has_finally:
                self.emit(indent, "finally:")
                # Half of the finally suites start with what they do, a jump included.
                if r.random() < 0.5:
                    self.emit(indent + 1, "log.append(%d)" % self.next_tag())
                self.block(indent + 1, depth + 1, dict(ctx, handler=False))

    def program(self):
        ctx = {"loop": False, "vars": [], "handler": False}
        self.lines = [PRELUDE]
        if self.kind == "module":
            self.emit(0, "for a in range(3):")
            self.emit(1, "del log[:]")
            self.emit(1, "try:")
            # A loop of its own, so that a break or continue at the top stays in this run.
            self.emit(2, "for once in range(1):")
            self.block(3, 0, dict(ctx, loop=True))
            self.emit(1, "except Exception as e:")
            self.emit(2, "report(e)")
            self.emit(1, "print(log)")
        else:
            self.emit(0, "def f(a):")
            self.block(1, 0, ctx)
            if self.kind == "gen":
                # Makes f a generator even when no yield was drawn.
                self.emit(1, "yield 'end'")
                self.lines.append(GEN_DRIVER)
            self.emit(0, "for a in range(3):")
            self.emit(1, "del log[:]")
            self.emit(1, "try:")
            throw_at = self.rng.choice([None, None, 1, 2, 3])
            self.emit(2, "print('ret', %s)" % ("drive(f(a), %s)" % throw_at if self.kind == "gen" else "f(a)"))
            self.emit(1, "except Exception as e:")
            self.emit(2, "report(e)")
            self.emit(1, "print(log)")
        return "\n".join(self.lines) + "\n"


def generate(seed, count):
    rng = random.Random(seed)
    return [Gen(rng, rng.choice(["func", "func", "gen", "module"])).program() for _ in range(count)]


def main():
    return differential_main(generate, seed=19, count=300, board_count=40)


if __name__ == "__main__":
    sys.exit(main())
