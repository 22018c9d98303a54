# Every buffer type works wherever a buffer is taken: file writes and readinto, struct,
# and the str and bytes constructors.
import os
import struct
from array import array

f = open("buf.bin", "wb")
print(f.write(bytearray(b"abc")), f.write(memoryview(b"0123")[1:3]), f.write(array("h", [0x4142])))
f.close()
f = open("buf.bin", "rb")
b = bytearray(4)
n = f.readinto(b)
print(n, bytes(b))
n = f.readinto(memoryview(b)[2:])
print(n, bytes(b), f.read())
f.close()
os.remove("buf.bin")
a = array("i", [0, 0])
struct.pack_into("<ii", a, 0, 7, -7)
print(list(a), struct.unpack("<2h", memoryview(array("h", [3, -3]))), struct.unpack_from("<h", bytearray(b"\x00\x05\x00"), 1))
print(str(bytearray(b"hi"), "utf-8"), bytes(array("h", [1])), str(memoryview(b"ok"), "utf-8"), bytes(memoryview(bytearray(b"xyz"))[1:]))
print(b"ab" + bytearray(b"cd"), b"ab" == bytearray(b"ab"), bytearray(b"ab") + memoryview(b"!"))
