# One source, imported as plain.py and as compiled.oxb: both must run alike.
import sys

def gen(n):
    for i in range(n):
        yield i * i

class Counter:
    total = 0
    def add(self, *values, scale=1, **extra):
        for v in values:
            Counter.total += v * scale
        return Counter.total + len(extra)

def describe():
    out = []
    out.append(list(gen(5)))
    out.append(Counter().add(1, 2, 3, scale=2, unused=None))
    out.append((1, (2.5, "text"), b"", b"bytes", None, True, ..., 10 ** 20, -(2 ** 40)))
    out.append({k: v for k, v in zip("abc", range(3))}["b"])
    try:
        1 / 0
    except ZeroDivisionError as e:
        out.append(str(e))
    f = lambda a, b=3: a * b
    out.append(f(4))
    return out

def failing():
    x = 1
    raise KeyError("line of the raise")
