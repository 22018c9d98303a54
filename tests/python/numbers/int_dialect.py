# Integer behaviour of this dialect: its error messages, underscores anywhere in int(),
# from_bytes without signed, shift counts beyond a machine word, and hashes that fold
# a big int's digits into 32 bits.
def show(f):
    try:
        print(repr(f()))
    except Exception as e:
        print(type(e).__name__, e)

print(int('1__0'), int('_'), int('1_'), int('0_0', 0), 1_000_000_000_000, int('1_000_000_000_000'))
print(int('1' * 40 + '_' + '2' * 5), int('-0x_ffff_ffff_ffff', 0), int(b'12_345_678_901_234'))
for text, base in [('', 10), ('0x', 0), ('012', 0), ('0x1F', 10), ('12a', 10), ('9' * 30 + 'z', 10), ('1.5', 10)]:
    show(lambda: int(text, base))
show(lambda: int('1', 1))
show(lambda: int('1', 37))
show(lambda: int(3, 10))
show(lambda: int([1]))
show(lambda: int(float('inf')))
show(lambda: int(float('-inf')))
show(lambda: int(float('nan')))

# to_bytes and from_bytes.
print((2**40).to_bytes(6, 'big'), (2**40).to_bytes(8, 'little'), (-1).to_bytes(4, 'little', signed=True))
print((-(2**40)).to_bytes(8, 'big', signed=True), (-129).to_bytes(2, 'big', signed=True), (127).to_bytes(1, 'big', signed=True))
print((0).to_bytes(0, 'big'), (1).to_bytes(2, 'x'), (5).to_bytes(), (2**64 - 1).to_bytes(8, 'big'))
show(lambda: (256).to_bytes(1, 'big'))
show(lambda: (128).to_bytes(1, 'big', signed=True))
show(lambda: (-129).to_bytes(1, 'big', signed=True))
show(lambda: (-1).to_bytes(4, 'big'))
show(lambda: (2**64).to_bytes(8, 'big'))
show(lambda: (2**63).to_bytes(8, 'big', signed=True))
show(lambda: (1).to_bytes(-1, 'big'))
show(lambda: (1).to_bytes(0, 'big', signed=True))
show(lambda: (-1).to_bytes(0, 'little', signed=True))
print(int.from_bytes(b'\x01\x00', 'little'), int.from_bytes(b'', 'big'), int.from_bytes(b'\xff' * 8, 'big'))
print(int.from_bytes(b'\x00\x40\x00\x00'), int.from_bytes(b'\x01' * 20, 'little'), int.from_bytes(b'\xff\xff\xff\x3f', 'little'))
show(lambda: int.from_bytes(b'\x01', 'middle'))
show(lambda: int.from_bytes(b'\x01', 'big', signed=True))
show(lambda: int.from_bytes(5, 'big'))

# Operator errors.
show(lambda: 1 // 0)
show(lambda: (2**40) % 0)
show(lambda: divmod(2**40, 0))
show(lambda: (2**40) / 0)
show(lambda: 1 << -1)
show(lambda: 1 << 2**40)
show(lambda: -1 >> -(2**40))
show(lambda: 1 + "a")
show(lambda: (2**40) + [1])
show(lambda: 2**40 @ 3)

# Hashes: small ints are themselves, big ints fold their 16-bit digits into 32 bits.
print(hash(5), hash(-5), hash(2**40), hash(2**40 + 7), hash(2**32 + 2**16 + 1), hash(-(2**33 + 3)))
print(hash(1073741824) == hash(-1073741824), {2**40: 'a'}[2**40])
