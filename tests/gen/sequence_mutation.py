#!/usr/bin/env python3
"""Differential test of sequence methods whose callbacks change the list: random programs
apply a list operation while an index conversion (__index__/__int__), an item's __eq__ or
__lt__, or a key function mutates the same list (clear, pop, delete, grow, insert, slice
store, reverse), then print the result (or the exception's type) and the list. They run on
the host build (and a sample on the board) and are compared with standard Python 3.

Only behaviour both share is drawn: ordering comparisons call the other operand's methods
here, and a sort calls its key more often, so mutating keys are used where the count does
not show (list.sort, whose list is detached while it sorts).

Usage: sequence_mutation.py --host VERDIL_HOST [--sim SIM --elf ELF] [--seed N] [--count N]
                            [--board-count N] [--long]"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from boardrun import differential_main  # noqa: E402

PRELUDE = '''def m_none(a):
    pass
def m_clear(a):
    a.clear()
def m_pop(a):
    if a:
        a.pop()
def m_pop0(a):
    if a:
        del a[0]
def m_grow(a):
    if len(a) < 24:
        a.extend([90, 91])
def m_insert(a):
    if len(a) < 24:
        a.insert(0, 80)
def m_slice(a):
    a[1:3] = [70]
def m_reverse(a):
    a.reverse()
class Index:
    def __init__(self, a, m, v):
        self.a, self.m, self.v = a, m, v
    def __index__(self):
        self.m(self.a)
        return self.v
    __int__ = __index__
class Eq:
    def __init__(self, a, m, answer, tag):
        self.a, self.m, self.answer, self.tag = a, m, answer, tag
    def __eq__(self, other):
        self.m(self.a)
        return self.answer
    def __repr__(self):
        return 'E' + str(self.tag)
class Lt:
    def __init__(self, a, m, v):
        self.a, self.m, self.v = a, m, v
    def __lt__(self, other):
        self.m(self.a)
        return self.v < other.v
    def __repr__(self):
        return 'L' + str(self.v)
def store(a, i, v):
    a[i] = v
def delete(a, i):
    del a[i]
def keyed(a, m):
    def key(x):
        m(a)
        return -x
    return key
def show(r, a):
    print(repr(r), a)
'''

MUTATORS = ["m_none", "m_clear", "m_pop", "m_pop0", "m_grow", "m_insert", "m_slice", "m_reverse"]

# Operations given an index object I that mutates the list when converted.
INDEX_OPS = ["a.pop(I)", "a.insert(I, 7)", "a[I]", "store(a, I, 7)", "delete(a, I)", "a[1:I]", "a[I:]",
             "a[::I]", "a[I::-1]", "store(a, slice(I, 5), [7, 8])", "delete(a, slice(None, I))",
             "a.index(3, I)", "a.index(3, 0, I)", "a * I", "a[I:I]", "delete(a, slice(I, None, 1))"]
# Operations on a list of Eq items (each one mutates the list when compared).
# (Not `a == list(a)`: identical items are compared here too, where other Pythons skip them.)
EQ_OPS = ["a.index(0)", "a.count(0)", "a.remove(0)", "0 in a", "a == [0] * len(a)", "a != [0] * len(a)",
          "a.index(0, 1)", "a.index(0, -3)", "[x for x in a if x == 0]", "a.count(a)"]


class Gen:
    def __init__(self, rng):
        self.rng = rng

    def case(self):
        rng = self.rng
        kind = rng.choice(["index", "index", "eq", "sort", "sort_lt", "iterate"])
        m = rng.choice(MUTATORS)
        n = rng.randint(0, 9)
        lines = []
        if kind == "index":
            lines.append("a = list(range(%d))" % n)
            lines.append("I = Index(a, %s, %d)" % (m, rng.choice([0, 1, 2, 3, -1, -2, 5, 9, 20, -20])))
            op = rng.choice(INDEX_OPS)
        elif kind == "eq":
            lines.append("a = []")
            lines.append("a.extend(Eq(a, %s, %s, i) for i in range(%d))" % (m, rng.choice(["False", "True"]), n))
            op = rng.choice(EQ_OPS)
        elif kind == "sort":
            # Two items at least: a shorter list is not sorted at all, so its key never runs.
            lines.append("a = %r" % rng.sample(range(50), max(2, n)))
            op = "a.sort(key=keyed(a, %s)%s)" % (m, rng.choice(["", ", reverse=True"]))
        elif kind == "sort_lt":
            lines.append("a = []")
            lines.append("a.extend(Lt(a, %s, v) for v in %r)" % (m, rng.sample(range(50), max(2, n))))
            op = "a.sort(%s)" % rng.choice(["", "reverse=True"])
        else:
            lines.append("a = list(range(%d))" % n)
            op = rng.choice(["[x for x in a if %s(a) is None]" % m, "list(map(lambda x: %s(a) or x, a))" % m,
                             "min(a, key=lambda x: %s(a) or x)" % m if n else "0",
                             "a.extend(x for x in a[:3] if %s(a) is None)" % m])
        lines.append("try:")
        lines.append("    r = " + op)
        lines.append("except Exception as e:")
        lines.append("    r = type(e).__name__")
        lines.append("show(r, a)")
        return "\n".join(lines) + "\n"

    def program(self):
        return PRELUDE + "".join(self.case() for _ in range(6))


def generate(seed, count):
    rng = random.Random(seed)
    return [Gen(rng).program() for _ in range(count)]


def main():
    return differential_main(generate, seed=23, count=200, board_count=30)


if __name__ == "__main__":
    sys.exit(main())
