# Searches, copies and repeats over empty byte arrays, whose storage is empty too.
e = bytearray()
print(b"" in e, b"" in bytearray(b"ab"), b"a" in e)
print(e.find(b""), e.rfind(b""), e.count(b""), e.index(b""))
print(e + e, e + b"xy", b"xy" + e, e * 3, e * 0)
print(bytes(e), bytearray(e), e == b"", e[0:0])
print(repr(e), str(e))
m = memoryview(e)
print(len(m), bytes(m), bytes(m[0:0]))
x = bytearray(b"abc")
x[1:1] = e
x[0:0] = bytearray()
print(x)
d = {}
print(d.copy(), dict(d))
l = [1, 2]
l[1:1] = []
l[0:0] = ()
print(l)
s = set()
print(s.copy(), s | set(), s - s, s.union(s), set(s))
