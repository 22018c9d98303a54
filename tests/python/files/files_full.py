# A full drive, seeking past the end, offsets of readinto and write, utime, and the os
# functions this board cannot offer.
import os
# Fill the drive: the write that does not fit raises ENOSPC, what was there stays intact.
with open("keep.txt", "w") as f:
    f.write("precious\n" * 100)
free = os.statvfs("/")[3]
print(free > 900)
chunk = b"\xa5" * 4096
n = 0
f = open("big.bin", "wb")
try:
    while True:
        f.write(chunk)
        n += 1
except OSError as e:
    print("full", e.args[0], n > 100)
f.close()
print(os.statvfs("/")[3])
size = os.stat("big.bin")[6]
print(size % 512, size >= n * 4096)
with open("big.bin", "rb") as f:
    ok = True
    while True:
        b = f.read(1000)
        if not b:
            break
        ok = ok and b == b"\xa5" * len(b)
    print("contents", ok)
print(open("keep.txt").read() == "precious\n" * 100)
try:
    os.mkdir("nomore")
except OSError as e:
    print("mkdir full", e.args[0])
try:
    open("new.txt", "w").write("x")
except OSError as e:
    print("new file full", e.args[0])
os.remove("big.bin")
print(os.statvfs("/")[3] == free - 0 or os.statvfs("/")[3])
print(sorted(os.listdir("/")))
# seek past the end of a writable file leaves zeros
with open("gap.bin", "wb") as f:
    f.write(b"ab")
    f.seek(600)
    f.write(b"z")
with open("gap.bin", "rb") as f:
    d = f.read()
print(len(d), d[:3], d[598:], d[2:600] == bytes(598))
with open("gap.bin", "r+b") as f:
    f.seek(1)
    f.write(b"Q")
    print(f.tell(), f.seek(0, 1), f.seek(-2, 2))
    print(f.read())
try:
    open("gap.bin", "rb").seek(-1)
except OSError as e:
    print("seek -1", e.args[0])
f = open("gap.bin", "rb")
try:
    f.seek(-5, 1)
except OSError as e:
    print("before start", e.args[0])
print(f.tell())
f.close()
# readinto and write with an offset
buf = bytearray(4)
with open("gap.bin", "rb") as f:
    print(f.readinto(buf), buf)
with open("w.bin", "wb") as f:
    print(f.write(b"012345", 2, 3), f.write(b"012345", 9, 3))
print(open("w.bin", "rb").read())
os.utime("w.bin", (1700000000, 0))
print(os.stat("w.bin")[7:])
try:
    os.utime("w.bin", (100, 0))
except OverflowError as e:
    print(e)
try:
    os.utime("w.bin", [1, 2])
except TypeError as e:
    print("TypeError")
print(os.stat("code.py")[7])
try:
    os.getenv("X")
except NotImplementedError as e:
    print("getenv", e.args)
try:
    os.urandom(4)
except NotImplementedError as e:
    print(e)
print(os.sep, os.unlink is os.remove)
os.sync()
