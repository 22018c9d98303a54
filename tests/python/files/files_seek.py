# Seeks in a file whose clusters are scattered over the drive, read-only (the fast-seek
# table) and read-write (the cluster chain), land on the right bytes.
import os
for i in range(12):
    with open("s%d.bin" % i, "wb") as f:
        f.write(bytes([i]) * 700)
for i in range(0, 12, 2):
    os.remove("s%d.bin" % i)
data = bytes((i * 7 + i // 256) % 256 for i in range(9000))
with open("frag.bin", "wb") as f:
    f.write(data)
positions = [0, 1, 511, 512, 513, 1023, 1024, 1500, 2047, 4096, 5000, 8191, 8999, 7000, 300, 3333]
for mode in ("rb", "r+b"):
    bad = []
    with open("frag.bin", mode) as f:
        for p in positions:
            f.seek(p)
            got = f.read(37)
            if got != data[p:p + 37]:
                bad.append(p)
        f.seek(-10, 2)
        tail = f.read()
        f.seek(100)
        f.seek(50, 1)
        rel = f.read(3)
    print(mode, bad, tail == data[-10:], rel == data[150:153])
with open("frag.bin", "r+b") as f:
    f.seek(4000)
    f.write(b"PATCH")
    f.seek(0)
    whole = f.read()
print(whole[3998:4007], len(whole), whole[:4000] == data[:4000], whole[4005:] == data[4005:])
for i in range(1, 12, 2):
    print(open("s%d.bin" % i, "rb").read() == bytes([i]) * 700, end=" ")
print()
