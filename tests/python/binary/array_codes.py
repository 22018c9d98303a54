# Every array type code through construction, indexing, storing, slicing, appending,
# extending, iteration, repetition, concatenation and the buffer protocol.
from array import array

CODES = [
    ("b", (-128, 127, 5)),
    ("B", (0, 255, 7)),
    ("h", (-32768, 32767, -3)),
    ("H", (0, 65535, 9)),
    ("i", (-2147483648, 2147483647, 11)),
    ("I", (0, 4294967295, 13)),
    ("l", (-2147483648, 2147483647, -15)),
    ("L", (0, 4294967295, 17)),
    ("q", (-(2**63), 2**63 - 1, -19)),
    ("Q", (0, 2**64 - 1, 21)),
    ("f", (-1.5, 0.25, 2.0)),
    ("d", (-1.5, 0.25, 2.0)),
    ("e", (-1.5, 0.25, 2.0)),
]
for code, (lo, hi, mid) in CODES:
    a = array(code, [lo, hi])
    a.append(mid)
    a.extend([hi, lo])
    a[1] = mid
    a[-1] = hi
    b = a[1:3]
    print(code, a, len(a), a[0], a[-1], b, list(a), bytes(b) == bytes(memoryview(a)[1:3]))
    print(" ", a[1:3] + b, b * 2, b * 0, b * -1, len(bytes(a)), code in "fde" or array(code, bytes(a)) == a)
    c = array(code, a)
    c += array(code, [mid])
    c *= 2
    print(" ", len(c), c[len(a)], c[-1], list(c) == list(a) + [mid] + list(a) + [mid])

# Out-of-range values, by type code: OverflowError with the element size.
for code, value in (("b", 128), ("b", -129), ("B", -1), ("B", 256), ("h", 32768), ("H", -1), ("H", 65536),
                    ("i", 2**31), ("I", -1), ("I", 2**32), ("q", 2**63), ("Q", -1), ("Q", 2**64)):
    try:
        array(code, [value])
    except OverflowError as e:
        print(code, value, "OverflowError", e)
a = array("b", [0])
try:
    a[0] = 128
except OverflowError as e:
    print("store", e, a)
for code in ("x", "s", "z", "", "O"):
    try:
        array(code)
    except ValueError as e:
        print(repr(code), "ValueError", e)
try:
    array("i", [1.5])
except TypeError as e:
    print("TypeError", e)
print(array("f", [1, 2]), array("d", [3]), array("e", [1]))
