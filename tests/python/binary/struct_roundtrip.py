# Formats on which this dialect and standard Python agree: every byte order, counts, padding,
# byte strings and each integer and float letter, packed and unpacked again.
import struct

cases = [
    ("<bBhHiIlLqQ", (-128, 255, -32768, 65535, -2147483648, 4294967295, 7, 8, -(2**63), 2**64 - 1)),
    (">bBhHiIlLqQ", (127, 0, 32767, 1, 2147483647, 0, -7, 9, 2**63 - 1, 0)),
    ("!hI", (-2, 0x01020304)),
    ("<3b2x2h", (1, -1, 2, 300, -300)),
    (">4s2s", (b"abcd", b"xy")),
    ("<5s", (b"ab",)),
    ("<e", (1.0,)),
    ("<e", (-0.5,)),
    (">e", (65504.0,)),
    ("<f", (1.5,)),
    (">f", (-0.25,)),
    ("<d", (1.5,)),
    (">d", (-1024.0,)),
    ("<Q", (12345678901234,)),
    (">q", (-12345678901234,)),
    ("<i", (True,)),
    ("@bi", (1, 2)),
    ("@bhq", (1, 2, 3)),
    ("@x", ()),
    ("", ()),
]
for fmt, values in cases:
    data = struct.pack(fmt, *values)
    print(fmt, struct.calcsize(fmt), len(data), data, struct.unpack(fmt, data))

# unpack_from and pack_into at offsets, counted from either end.
buf = bytearray(8)
struct.pack_into("<HH", buf, 2, 0x0102, 0x0304)
print(buf, struct.unpack_from("<HH", buf, 2), struct.unpack_from("<H", buf, -2), struct.unpack_from("<H", buf, offset=3))
struct.pack_into(">h", buf, -2, -2)
print(buf)
mv = memoryview(buf)
struct.pack_into("<b", mv, 0, -1)
print(buf, struct.unpack("<q", mv))
print(struct.unpack("<2h", bytes([1, 0, 255, 255])))
