# Every integer operator over small ints, big ints and bools, both signs, with the results
# that cross between the small and the big representation.
values = [0, 1, -1, 7, -7, 1073741823, -1073741824, 1073741824, 2**40, -(2**40), 2**64 + 3, -(3**50)]
rights = values + [True, False]
ops = [
    ("+", lambda a, b: a + b), ("-", lambda a, b: a - b), ("*", lambda a, b: a * b),
    ("//", lambda a, b: a // b), ("%", lambda a, b: a % b), ("divmod", divmod),
    ("&", lambda a, b: a & b), ("|", lambda a, b: a | b), ("^", lambda a, b: a ^ b),
    ("<", lambda a, b: a < b), ("<=", lambda a, b: a <= b), ("==", lambda a, b: a == b),
    ("!=", lambda a, b: a != b), (">", lambda a, b: a > b), (">=", lambda a, b: a >= b),
]
for name, op in ops:
    row = []
    for a in values:
        for b in rights:
            try:
                row.append(op(a, b))
            except ZeroDivisionError:
                row.append("Z")
    print(name, row)

# Shifts, with negative values acting as two's complement.
for a in [5, -5, -4, 1, -1, 2**40, -(2**40), -(2**40) - 1, 3**30]:
    print(a, [a << n for n in (0, 1, 29, 30, 31, 32, 100)], [a >> n for n in (0, 1, 15, 16, 17, 31, 32, 40, 100)])
for a, n in [(1, -1), (2**40, -1), (-1, -5)]:
    try:
        print(a << n)
    except ValueError:
        print("ValueError <<")
    try:
        print(a >> n)
    except ValueError:
        print("ValueError >>")

# Unary operators and the edges of the small range.
for a in [0, 5, -5, 1073741823, -1073741824, 1073741824, 2**40, -(2**40)]:
    print(-a, +a, ~a, abs(a), bool(a), a == -(-a))
print(1073741823 + 1, 1073741824 - 1, -(-1073741824), abs(-1073741824), ~(-1073741824))
print(1 << 30, 1 << 29, -1 << 30, 5 >> 100, -5 >> 100)
print(-(2**40) & 0xFFFF, -1 | (2**40), (-(2**40)) ^ (2**40), (-(2**40)) ^ 5)
print(divmod(-(2**40), 3), divmod(2**40, -3), divmod(-(2**40), -3), divmod(-1073741824, -1))
print(~(2**40), ~(-(2**40)))

# Powers: exact, small-int overflow redone in big ints, negative exponents become floats.
print(0 ** 0, 3 ** 40, (-3) ** 41, 2 ** 62, (2**40) ** 3, 7 ** 0, (-2**40) ** 2)
print(2 ** -1, 4 ** -2, (2**40) ** -1 == 1 / 2**40)
print(pow(3, 5), pow(-2, 63))
x = 10
x **= 20
x //= 7
x %= 10**15
x <<= 3
x -= 2**60
print(x)

# Long division: divisors of one digit, of several, with the estimate correction.
a = 3**200
for d in [1, 2, 3, 10, 65535, 65536, 65537, 2**32 - 1, 2**32 + 1, 3**40, 2**100 - 1, -(7**30), a - 1, a, a + 1]:
    q, r = divmod(a, d)
    print(q, r, q * d + r == a, a // d == q, a % d == r)
    q, r = divmod(-a, d)
    print(q * d + r == -a, (r == 0) or ((r < 0) == (d < 0)))

# Sequence repetition with an int on the left, and int with bools.
print(3 * "ab", 2 * [1], 2 * (1,), 3 * b"x", 5 + True, 5 * False, 2**40 + True)

# Text in every base and back; underscores and the big-integer fallback of int().
for v in [0, 255, -255, 2**100, -(2**100), 10**30]:
    print(hex(v), oct(v), bin(v) if abs(v) < 2**70 else "", str(v), repr(v))
print(len(str(2**100)), hex(2**100))
print(int('99999999999999999999'), int('1_000_000_000_000'), int('-1_000_000_000_000_000_000'))
print(int('z' * 30, 36), int('-0x' + 'f' * 40, 16), int('0b' + '1' * 70, 0), int('0o777', 0))
print(int('0x1F', 16), int('0x1F', 0), int('000', 0), int(' -1_000 '), int(b'42'))
print(int(3.9), int(-3.9), int(2.0**40))
for s in ['0x1F', '012', '', '0x', '1.5', '12a', '1 2', '- 1', '0_0', '0x_1']:
    for b in [10, 0]:
        try:
            print(int(s, b))
        except ValueError:
            print("ValueError", repr(s), b)
for b in [1, 37, -1]:
    try:
        int('1', b)
    except ValueError:
        print("ValueError base", b)
