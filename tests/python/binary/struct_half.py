# Half-precision floats: rounding half up, subnormals, the largest finite value, and values
# beyond it, which become infinity rather than an error. Floats are made from their exact
# single-precision bits, and halves are shown as raw bits.
import struct


def f32(bits):
    return struct.unpack("<f", struct.pack("<I", bits))[0]


def half_bits(v):
    return hex(struct.unpack("<H", struct.pack("<e", v))[0])


# single-precision bits -> half bits
for fb in (0x3F800000, 0xC0000000, 0x3DCCCCCD, 0x3EAAAAAB, 0x477FE000, 0x477FEF00, 0x477FF000, 0x501502F9,
           0xD01502F9, 0x00000000, 0x80000000, 0x33000000, 0x32FFFFFF, 0x33800000, 0x33C00000, 0x387FC000,
           0x38800000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x3F801000, 0x3F802000, 0x00000001, 0x2E000000):
    print(hex(fb), half_bits(f32(fb)))
# half bits -> float -> half bits
for bits in (0x3C00, 0xC000, 0x7BFF, 0x0001, 0x03FF, 0x0400, 0x8001, 0x7C00, 0xFC00, 0x3555, 0x0200):
    v = struct.unpack("<e", struct.pack("<H", bits))[0]
    print(hex(bits), hex(struct.unpack("<I", struct.pack("<f", v))[0]), half_bits(v))
nan = struct.unpack(">e", b"\x7e\x00")[0]
print(nan != nan, half_bits(float("nan")), half_bits(float("inf")), half_bits(-float("inf")), half_bits(1e10))
print(struct.pack(">e", 1.0), struct.pack("<e", 1.0), struct.unpack("<e", b"\x00\x3c"), struct.pack("<e", 65520))
