# Calls of plain functions from bytecode run in the caller's interpreter loop: exceptions must
# still find the right handler frame by frame, each frame must see its own globals, locals
# and pending finally blocks, and the frames left behind must be released.
import gc


def thrower(n):
    if n == 0:
        raise ValueError("bottom")
    return thrower(n - 1) + 1


def catcher(n, at):
    # Catches at depth `at` of a chain of plain calls.
    if n == at:
        try:
            return thrower(3)
        except ValueError as e:
            return "caught at %d: %s" % (n, e)
    return catcher(n + 1, at)


for at in (0, 1, 4):
    print(catcher(0, at))

log = []


def with_finally(n):
    try:
        if n == 0:
            raise KeyError(n)
        return with_finally(n - 1)
    finally:
        log.append(n)


try:
    with_finally(3)
except KeyError as e:
    print("KeyError", e, log)


# A handler in an inner frame; the frame goes on after it with its locals intact, even when the
# collector ran inside the handler.
def survives(n):
    a, b = [n] * 3, "x" * n
    try:
        thrower(2)
    except ValueError:
        junk = [[i] for i in range(50)]
        gc.collect()
    return a, b, len(junk)


def wrap(n):
    return survives(n)


print(wrap(4))


# Each function sees its own module's globals: f is defined with other globals by exec.
x = "main x"
g = {"x": "other x"}
exec("def f():\n    return x\ndef h():\n    raise IndexError(x)\n", g)
f, h = g["f"], g["h"]


def read_both():
    return f(), x


print(read_both())
try:
    h()
except IndexError as e:
    print("IndexError", e, x)
print(f(), x)


# Plain and non-plain calls, methods, generators and native callbacks in one chain.
class C:
    def __init__(self, k):
        self.k = k

    def m(self, v):
        return self.k + v

    def fails(self, v):
        return thrower(v) if v else self.missing


def kw(a, b=1, *rest):
    return a + b + len(rest)


def gen(n):
    for i in range(n):
        yield C(i).m(i)


c = C(10)
print(c.m(5), kw(1), kw(1, 2, 3, 4), list(gen(4)), sorted([3, 1, 2], key=lambda v: c.m(-v)))
for v in (0, 2):
    try:
        c.fails(v)
    except (AttributeError, ValueError) as e:
        print(type(e).__name__)


# A runaway recursion ends in RuntimeError; after it, calls work and nothing leaked.
def forever(n):
    return forever(n + 1)


for attempt in range(3):
    try:
        forever(0)
    except RuntimeError:
        print("stopped", attempt)
print(catcher(0, 2))


# Return through several finally blocks of entered frames.
def ret_in_finally(n):
    try:
        return n
    finally:
        log.append(-n)


def chain(n):
    return ret_in_finally(n) + (chain(n - 1) if n else 0)


log.clear()
print(chain(3), log)
