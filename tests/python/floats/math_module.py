# The math module: every function and constant, the domain errors of sqrt and log, IEEE
# results elsewhere, int results of ceil/floor/trunc and argument conversion.
import math

def show(f, *args):
    try:
        print(repr(f(*args)))
    except Exception as e:
        print(type(e).__name__, e)

print(math.__name__, math.e, math.pi, math.e == 2.718282, type(math.pi).__name__)
print(sorted(k for k in dir(math) if not k.startswith('_')))
inf = float('inf')
nan = float('nan')
for x in [-1, -0.0, nan, 0, 2, 16, 2**40, True, inf]:
    show(math.sqrt, x)
for args in [(0,), (-1,), (8, 1), (8, 0), (8, -2), (8, 2), (-1, "x"), (8, "x"), (1,), (math.e,), (nan,), (inf,), (100, 10), (nan, 2), (2, nan)]:
    show(math.log, *args)
for f in [math.ceil, math.floor, math.trunc]:
    for x in [-0.5, 0.5, -2.7, 2.7, 1e20, -1e20, 3, 2**40, True, inf, -inf, nan]:
        show(f, x)
for x in [0.0, 8.0, -8.0, 0.75, 1e-40, inf]:
    show(math.frexp, x)
for args in [(1, 2.9), (1, -2.9), (3, 0), (1.5, 10), (1, 200), (1, -200), (inf, 3), (-inf, -3), (nan, 1),
             (1.0, 10**9), (1.0, -(10**9)), (1.0, inf), (1.0, -inf), (0.0, inf), (3, nan), (1, True)]:
    show(math.ldexp, *args)
for x in [-3.5, 3.5, 0.0, -0.0, 2**40, inf, nan]:
    show(math.modf, x)
for x in [0, 1, -1, 1e38 * 10, nan, 1e38, -inf, 2**200]:
    print(x, math.isfinite(x), math.isinf(x), math.isnan(x))
for args in [(0, -1), (2, 10), (2, 0.5), (-8, 1 / 3), (2, -1), (0, 0), (nan, 0), (1, nan)]:
    show(math.pow, *args)
for args in [(1, 0), (1, 3), (-1, 3), (1, 0.0), (5.5, -0.0), (1, inf), (nan, 1)]:
    show(math.fmod, *args)
for args in [(1, -0.0), (-1, 0.0), (3, -2), (0.0, -1), (inf, -1), (2**40, -1)]:
    show(math.copysign, *args)
for x in [-3, -0.0, -inf, 2.5]:
    show(math.fabs, x)
for f in [math.exp, math.cos, math.sin, math.tan, math.acos, math.asin, math.atan]:
    for x in [0, 1, -1, 2, 0.5]:
        show(f, x)
for args in [(1, 0), (0, 1), (-1, 0), (0, -1), (1, 1), (0.0, -0.0)]:
    show(math.atan2, *args)
show(math.radians, 180)
show(math.degrees, math.pi)
print(abs(math.degrees(math.pi) - 180.0) < 1e-4, abs(math.radians(180) - math.pi) < 1e-6, math.degrees(1), math.radians(1))

class Half:
    def __float__(self):
        return 0.5
show(math.sqrt, Half())
show(math.sqrt, "4")
show(math.sqrt, None)
show(math.sqrt)
show(math.atan2, 1)
show(math.log)
show(math.log, 1, 2, 3)
