# Long and short names, case-insensitive lookups that keep case, invalid names, renames
# (onto itself, case only, over a file, moves, into itself) and the open-file table.
import os
names = ["Hello World.txt", "a.b.c.d", "UPPER.TXT", "lower.txt", "MiXed.Txt", "verylongname_number_1.py",
         "verylongname_number_2.py", ".hidden", "spaces in  name ", "naïve€.txt", "😀.emoji", "x" * 255]
for n in names:
    with open(n, "w") as f:
        f.write(n[:20])
got = os.listdir()
for n in names:
    want = n.rstrip(" .")
    print(want[:30], want in got, open(want).read() == n[:20])
print(open("hello world.TXT").read())
print(open("VERYLO~1.PY").read(), open("VERYLO~2.PY").read())
try:
    open("x" * 256, "w")
except OSError as e:
    print("too long", e.args[0])
for bad in ("a*b", "a?b", "a:b", 'a"b', "a<b", "a|b"):
    try:
        open(bad, "w")
    except OSError as e:
        print(repr(bad), e.args[0])
# renames
os.rename("lower.txt", "LOWER.TXT")
print([n for n in os.listdir() if n.lower() == "lower.txt"], open("lower.txt").read())
os.rename("MiXed.Txt", "MiXed.Txt")
print("MiXed.Txt" in os.listdir(), open("mixed.txt").read())
os.rename("UPPER.TXT", "upper.txt")
print([n for n in os.listdir() if n.lower() == "upper.txt"], open("UPPER.TXT").read())
os.rename("a.b.c.d", "UPPER.TXT")
print([n for n in os.listdir() if n.lower() in ("upper.txt", "a.b.c.d")], open("upper.txt").read())
os.mkdir("sub")
os.rename("Hello World.txt", "sub/moved.txt")
print(os.listdir("sub"), open("/sub/moved.txt").read())
os.mkdir("sub/deeper")
try:
    os.rename("sub", "sub/deeper/sub")
except OSError as e:
    print("into itself", e.args[0])
os.rename("sub", "sub2")
print(os.listdir("sub2"), os.listdir("sub2/deeper/.."))
os.chdir("/sub2/deeper")
print(os.getcwd(), os.listdir(".."))
os.chdir("/")
open("plain.txt", "w").close()
try:
    os.rename("plain.txt", "sub2")
except OSError as e:
    print("file onto dir", e.args[0])
os.rename("plain.txt", "LOWER.txt")
print(sorted(n for n in os.listdir() if n.lower() in ("plain.txt", "lower.txt")), open("lower.txt").read() == "")
# locking
w = open("lock.txt", "w")
w.write("abc")
for what, fn in (("read", lambda: open("lock.txt")), ("write", lambda: open("lock.txt", "a")),
                 ("remove", lambda: os.remove("lock.txt")), ("rename", lambda: os.rename("lock.txt", "l2.txt")),
                 ("replace", lambda: os.rename("MiXed.Txt", "lock.txt"))):
    try:
        fn()
        print(what, "allowed")
    except OSError as e:
        print(what, e.args[0])
w.close()
r1 = open("lock.txt")
r2 = open("lock.txt")
print(r1.read(), r2.read())
try:
    open("lock.txt", "w")
except OSError as e:
    print("write while read", e.args[0])
r1.close()
r2.close()
os.rename("lock.txt", "l2.txt")
print(open("l2.txt").read())
