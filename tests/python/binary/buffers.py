# bytearray and memoryview: construction, slice stores that grow, shrink and overlap, views
# that stay valid while their object grows, and the operators of the buffer types.
from array import array


def attempt(f, *args):
    try:
        print(f(*args))
    except Exception as e:
        print(type(e).__name__, e)


def store(o, index, value):
    o[index] = value


def delete(o, index):
    del o[index]


print(bytearray(), bytearray(3), bytearray(b"ab"), bytearray("ab", "utf-8"), bytearray([1, 255]))
print(bytearray(range(3)), bytearray(array("h", [1, -1])), bytearray(memoryview(b"xy")))
attempt(bytearray, "ab")
attempt(bytearray, 2, "x")
attempt(bytearray, [256])
attempt(bytearray, 1.5)
attempt(bytearray, -1)
attempt(array, "i", b"\x01\x02\x03")
attempt(memoryview, 1)
attempt(memoryview)

# slice stores
a = bytearray(b"abc")
a[1:2] = b"XYZ"
print(a)
a[0:3] = b""
print(a)
a[len(a):] = bytearray(b"!!")
print(a)
a[1:1] = a
print(a)
a[0:4] = memoryview(a)[2:4]
print(a)
a = bytearray(b"0123456789")
a[2:8] = memoryview(a)[0:3]
print(a)
a = bytearray(b"0123456789")
a[0:2] = memoryview(a)[1:9]
print(a)
attempt(store, a, slice(0, 1), [1])
attempt(store, a, slice(0, 1), array("h", [1]))
attempt(store, a, slice(0, 4, 2), b"xy")
attempt(lambda: a[0:4:2])
attempt(delete, a, 0)
attempt(delete, a, slice(0, 1))
w = array("h", [1, 2, 3])
w[0:1] = array("h", [7, 8, 9])
w[3:] = array("H", [65535])
print(w)

# views
b = bytearray(b"abcd")
m = memoryview(b)[1:3]
m[0] = 65
print(b, len(m), m[0], m[-1], list(m), bytes(m))
attempt(store, m, slice(0, 1), b"xy")
m[0:2] = b"yz"
print(b)
attempt(store, memoryview(b"ab"), 0, 1)
attempt(store, memoryview(b"ab"), slice(0, 1), b"x")
mm = memoryview(m)[1:]
mm[0] = 33
print(b, len(mm), bytes(mm), memoryview(array("i", [1, 2]))[1], memoryview(array("h", [1, -2]))[-1])
grow = bytearray(b"xy")
view = memoryview(grow)
for k in range(40):
    grow.append(k)
grow.extend(grow)
print(bytes(view), len(grow), grow[41])
print(memoryview(b"ab") * 2, memoryview(bytearray(b"ab")) * 2, memoryview(b"ab").hex())
attempt(lambda: memoryview(b"ab") + b"c")
v = memoryview(bytearray(b"ab"))
v *= 2
print(v)

# operators
print(bytearray(b"ab") == b"ab", bytearray(b"ab") == bytearray(b"ab"), bytearray(b"ab") == "ab", bytearray(b"ab") != b"ac")
print(bytearray(b"ab") < b"b", bytearray(b"ab") >= bytearray(b"ab"), memoryview(b"a") == b"a")
print(array("i", [1]) == array("I", [1]), array("b", [1]) < array("B", [2]), array("B", [1, 2]) < array("B", [1, 3]))
print(array("H", [256]) > array("H", [1]), array("H", [1, 256]) < array("H", [2, 1]), array("I", [0x100]) > array("I", [0xFF]))
attempt(lambda: array("i", [1]) < array("i", [2]))
attempt(lambda: array("f") == array("f"))
attempt(lambda: array("b", [1]) == array("h", [1]))
print(b"a" in bytearray(b"xay"), b"q" in bytearray(b"xay"), b"a" in array("B", [97]), b"" in bytearray(b""), "x" in bytearray(b"x"))
attempt(lambda: 65 in bytearray(b"A"))
attempt(lambda: 1.0 in array("f", [1.0]))
print(bytearray(b"ab") + b"cd", bytearray(b"ab") + memoryview(b"c"), array("h", [1]) + b"\x02\x00\x03")
attempt(lambda: bytearray(b"ab") + [1, 2])
x = bytearray(b"ab")
x += [1, 2]
print(x)
x = bytearray(b"ab")
x *= 0
print(x, bytearray(b"ab") * 2, bytearray(b"ab") * -3, bytearray(b"x") * 3, array("h", [1]) * 0)
x = bytearray(b"ab")
x *= 3
print(x, bool(bytearray()), bool(bytearray(1)), len(array("q", [1, 2])))
attempt(lambda: bytearray(b"ab") * 1073741823)
# Sizes whose byte count does not fit a word fail before anything is allocated.
attempt(lambda: array("q", [1]) * 2**29)
attempt(lambda: array("i", [1, 2]) * 2**30)
q = array("q", [5])
try:
    q *= 2**29
except MemoryError as e:
    print("MemoryError", e)
print(q)
print(bytearray(b"ab"))

# iteration sees appends
it = bytearray(b"\x01")
seen = []
for v in it:
    seen.append(v)
    if v < 4:
        it.append(v + 1)
print(seen)

# methods reached through the type, hex and fromhex
attempt(bytearray.append, memoryview(bytearray(b"x")), 1)
attempt(bytearray.extend, b"x", b"y")
attempt(array.append, bytearray(b"x"), 1)
print(bytearray(b"a{}b{!r}").format(1, "x"), bytearray(b"{:>4}").format(b"z"))
print(bytearray(b"").hex(), bytearray(b"\x01\xab").hex(), bytearray(b"\x01\xab").hex(":"), memoryview(b"\xff\x00").hex("-"))
print(bytearray.fromhex("01 ab"), bytearray.fromhex(""), bytearray.fromhex(" 0A0b "))
attempt(bytearray.fromhex, "1")
attempt(bytearray.fromhex, "0g")


class B(bytearray):
    pass


s = B(b"hi")
s.append(33)
s.extend(b"?")
print(len(s), s[2], bytes(s), s.hex(), bytes(s.upper()), memoryview(s)[0])
h = B.fromhex("0102")
print(type(h) is B, bytes(h), type(bytearray.fromhex("")) is bytearray)


class A(array):
    def total(self):
        return sum(self)


t = A("h", [1, 2])
t.append(3)
t.extend([4])
t[0] = -1
print(t.total(), len(t), t[3], list(t), bytes(t[1:2]))
