# Float arithmetic: operators against every kind of number (small and big ints, bools, floats,
# objects with __float__), floor division and modulo with the divisor's sign, powers,
# comparisons across types, hashing like equal ints, and the errors.
class F:
    def __float__(self):
        return 2.5

def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

values = [1.5, -2.25, 0.0, 3, -3, 2**40, True, False, F()]
ops = [("+", lambda a, b: a + b), ("-", lambda a, b: a - b), ("*", lambda a, b: a * b),
       ("/", lambda a, b: a / b), ("//", lambda a, b: a // b), ("%", lambda a, b: a % b),
       ("**", lambda a, b: a ** b), ("divmod", divmod)]
for name, op in ops:
    for a in [1.5, -2.25, 0.0, 7, -(2**40)]:
        row = []
        for b in values:
            if not isinstance(a, float) and not isinstance(b, float):
                continue
            try:
                row.append(op(a, b))
            except ZeroDivisionError:
                row.append("Z")
            except TypeError:
                row.append("T")
            except ValueError:
                row.append("V")
        print(name, a, row)

print(-7.5 // 2, -7.5 % 2, 7.5 % -2, 0.0 % -1, -0.0 % 1, divmod(7.0, 2.0), divmod(-7.0, 2.0), divmod(7.0, -2.0))
print(5.0 % float('inf'), -5.0 % float('inf'), 5.0 // float('inf'), -5.0 // float('inf'), 1e30 % 7.0, 0.3 // 0.1)
print((-8.0) ** 2.0, 0.0 ** float('-inf'), 0.0 ** 0.0, 2.0 ** -1, (-2.0) ** 3, (-2.0) ** -2, 4 ** 0.5, 2 ** 0.5, 1.0 ** float('nan'))
show(lambda: 1.0 / 0)
show(lambda: 1.0 // 0.0)
show(lambda: 1.0 % 0)
show(lambda: divmod(1.0, False))
show(lambda: 0.0 ** -1)
show(lambda: 0 ** -1.0)
show(lambda: (-8.0) ** (1 / 3))
show(lambda: (-8) ** 0.5)
show(lambda: 1.5 + "a")
show(lambda: 1.5 & 1)
show(lambda: ~1.5)
show(lambda: [1] * 1.5)

# Comparisons, in both orders, across the number kinds.
nan = float('nan')
for a, b in [(1.0, 1), (1, 1.0), (2.0**40, 2**40), (2**40, 2.0**40), (0.5, True), (True, 1.0), (1.5, 2**40),
             (-0.0, 0.0), (nan, nan), (nan, 1), (1e38 * 10, 2**200), (-1e38 * 10, -(2**200))]:
    print(a == b, a != b, a < b, a <= b, a > b, a >= b)
x = nan
print(x == x, x is x, [x] == [x], nan in [nan], 1.0 in [1], 2**40 in [2.0**40])

# Unary operators, truth and hashing.
for v in [1.5, -1.5, 0.0, -0.0, float('inf'), nan]:
    print(-v, +v, abs(v), bool(v))
print(hash(2.0) == hash(2), hash(2.5), hash(-2.5), hash(1.0) == hash(1), hash(0.0) == hash(-0.0) == 0)
print(hash(2.0**40) == hash(2**40), hash(-(2.0**40)) == hash(-(2**40)), hash(2.0**31) == hash(2**31),
      hash(2.0**35 + 2.0**31) == hash(2**35 + 2**31), hash(-(2.0**31)) == hash(-(2**31)), hash(1e20) == hash(int(1e20)))
print(hash(float('inf')) == hash(float('inf')), hash(nan), {1.0: 'a', 2**40: 'b'}[2.0**40], {1: 'x'}[1.0])

# In-place forms and mixed accumulation.
x = 1
x += 0.5
x *= 4
x -= 1
x /= 2
x //= 1
x %= 2
x **= 3
print(x, type(x).__name__)
acc = 0.0
for i in range(1, 101):
    acc += 1 / i
print(acc, round(acc, 3), int(acc))
print(round(2.5), round(3.5), round(-2.5), round(1.25, 1), round(2.675, 2), round(1234.5, -2), round(7.0))
print(int(1e20), int(-1e20), int(3.99), int(-3.99), int(2.0**30), int(-(2.0**30)), int(1e38))
print(10**40 / 10**39, 2**130 / 2**10, -(2**200) / 2**150, 2**200 / 3, 3 / 2**200, (2**128 - 1) / -(2**127), 7 / 2**40)

# Objects whose __float__ raises or returns something else.
class Raises:
    def __float__(self):
        raise ValueError('no float')
class NotFloat:
    def __float__(self):
        return 3
import math
for f in [lambda: 1.5 + Raises(), lambda: float(Raises()), lambda: math.sqrt(Raises()), lambda: 1.5 * NotFloat(), lambda: float(NotFloat())]:
    show(f)
