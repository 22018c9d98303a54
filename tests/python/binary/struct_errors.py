# The struct module's errors: sizes, ranges, value counts, bad letters and buffer bounds.
import struct


def attempt(f, *args, **kwargs):
    try:
        print(f(*args, **kwargs))
    except Exception as e:
        print(type(e).__name__, e)


attempt(struct.pack, "B", 256)
attempt(struct.pack, "b", -129)
attempt(struct.pack, "<H", -1)
attempt(struct.pack, "<h", 32768)
attempt(struct.pack, "<I", 2**32)
attempt(struct.pack, "<I", -1)
attempt(struct.pack, "<i", 2**31)
attempt(struct.pack, "<q", 2**63)
attempt(struct.pack, "<Q", -1)
attempt(struct.pack, "<Q", 2**64)
attempt(struct.pack, "<q", -(2**63))
attempt(struct.pack, "<i", 1.5)
attempt(struct.pack, "<f", "x")
attempt(struct.pack, "ii", 1)
attempt(struct.pack, "i", 1, 2)
attempt(struct.pack, "2x", 1)
attempt(struct.pack, "=i", 1)
attempt(struct.calcsize, "=i")
attempt(struct.calcsize, "z")
attempt(struct.calcsize, "<2s3x4i")
attempt(struct.calcsize, "@b2q")
attempt(struct.unpack, "<h", b"\x00")
attempt(struct.unpack, "<h", b"\x00\x00\x00")
attempt(struct.unpack_from, "<h", b"\x00\x00", 1)
attempt(struct.unpack_from, "<h", b"\x00\x00", -3)
attempt(struct.unpack_from, "<h", b"\x00\x00\x00", 5)
b = bytearray(4)
attempt(struct.pack_into, "<i", b, 1, 1)
attempt(struct.pack_into, "<i", b, -5, 1)
attempt(struct.pack_into, "<h", b, 5, 1)
attempt(struct.pack_into, "<h", b"abcd", 0, 1)
attempt(struct.pack_into, "<h", b, -2, 258)
print(b)
attempt(struct.pack, "<s", 5)
# Repeat counts and sizes past a word's range can never be laid out: MemoryError at once,
# never a long walk or a buffer smaller than the format.
for fmt in ("<55555555555555555555555555e", "<4294967295x4294967297x", "4294967296s", "@1073741824q",
            "<2147483648b2147483648b", "<4294967295sb"):
    attempt(struct.calcsize, fmt)
    attempt(struct.pack, fmt, 1.0)
attempt(struct.unpack, "<99999999999999999999i", b"")
print(struct.calcsize("<2000000000s"), struct.calcsize("@b0q"), struct.calcsize("<b0q"))
