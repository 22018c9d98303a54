# Number crunching for sensor readings: loops of every kind, nested functions, the walrus
# operator, slices, chained comparisons, augmented assignments and integer arithmetic.

import math


def mean(xs):
    total = 0
    n = 0
    for x in xs:
        total += x
        n += 1
    return total / n if n else 0.0


def median(xs):
    s = sorted(xs)
    mid = len(s) // 2
    return s[mid] if len(s) % 2 else (s[mid - 1] + s[mid]) / 2


def stats(xs):
    m = mean(xs)
    var = sum((x - m) ** 2 for x in xs) / max(len(xs) - 1, 1)
    return {"mean": m, "median": median(xs), "sd": math.sqrt(var), "range": (min(xs), max(xs))}


def primes(limit):
    sieve = [True] * (limit + 1)
    sieve[0:2] = [False, False]
    for i in range(2, int(limit ** 0.5) + 1):
        if sieve[i]:
            for j in range(i * i, limit + 1, i):
                sieve[j] = False
    return [i for i, p in enumerate(sieve) if p]


def gcd(a, b):
    while b:
        a, b = b, a % b
    return a


def collatz(n):
    steps = 0
    while n != 1:
        n = n // 2 if n % 2 == 0 else 3 * n + 1
        steps += 1
    return steps


def moving_average(xs, width=3):
    out = []
    window = []
    for x in xs:
        window.append(x)
        if len(window) > width:
            del window[0]
        out.append(sum(window) / len(window))
    return out


def clamp(x, lo=0, hi=1023):
    return lo if x < lo else hi if x > hi else x


def classify(reading):
    if reading < 0 or reading > 1023:
        return "invalid"
    elif 0 <= reading < 100:
        return "low"
    elif 100 <= reading < 900:
        return "normal"
    return "high"


def bits(n):
    count = 0
    while n:
        n &= n - 1
        count += 1
    return count


def to_base(n, base=16):
    digits = "0123456789abcdef"
    if n == 0:
        return "0"
    out = ""
    neg = n < 0
    n = abs(n)
    while n > 0:
        n, r = divmod(n, base)
        out = digits[r] + out
    return "-" + out if neg else out


def first_over(xs, limit):
    for x in xs:
        if (y := x * 2) > limit:
            return x, y
    else:
        return None


def matrix_mul(a, b):
    rows, inner, cols = len(a), len(b), len(b[0])
    return [[sum(a[i][k] * b[k][j] for k in range(inner)) for j in range(cols)] for i in range(rows)]


readings = [512, 498, 1023, 0, 77, 640, 900, 12, 515]
print(stats(readings))
print(primes(50), gcd(1071, 462), collatz(27))
print([round(v, 1) for v in moving_average(readings)])
print([classify(r) for r in readings + [-5, 2000]], [clamp(r - 100) for r in readings[::3]])
print(bits(0b1011_0110), to_base(255), to_base(-42, 2), 2 ** 100 % 97, -7 // 2, -7 % 2)
print(first_over(readings, 1500), first_over([], 1))
print(matrix_mul([[1, 2], [3, 4]], [[5, 6], [7, 8]]))
x = 10
x <<= 2
x |= 1
x ^= 0xff
x //= 3
print(x, 1 < x <= 100, x if x > 50 else -x, readings[-1:-4:-1], readings[::-1][:2])
