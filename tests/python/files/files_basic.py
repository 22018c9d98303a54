# Files in both modes: write, read, readline, seek, tell, append, iteration, with; modes
# and directory operations with their errors.
import os
print(os.getcwd(), os.listdir("/"), os.listdir())
print(os.stat("/"))
print(os.uname().sysname, os.uname()[4])
print(os.statvfs("/"))
with open("t.txt", "w") as f:
    print(repr(f)[:20])
    f.write("line1\nline2\n")
    f.write("é€😀\n")
with open("t.txt") as f:
    print(f.readline(), end="")
    print(f.tell())
    print(f.read(3))
    print(f.read())
with open("t.txt", "rb") as f:
    print(f.read(5), f.seek(-3, 2), f.read())
f = open("t.txt", "a")
f.write("more\n")
f.close()
f.close()
print(open("t.txt").readlines())
for line in open("t.txt"):
    print(repr(line))
try:
    open("nope.txt")
except OSError as e:
    print("E", e.args[0])
for m in ("rw", "r+b+", "q", "rb+", "wt", "x"):
    try:
        open("m.bin", m).close()
        print(m, "ok")
    except ValueError as e:
        print(m, "ValueError", e)
    except OSError as e:
        print(m, "OSError", e.args[0])
os.mkdir("d")
os.chdir("d")
print(os.getcwd())
open("in.txt", "w").close()
print(os.listdir(), os.listdir(".."))
os.chdir("..")
print(os.getcwd())
try:
    os.remove("d")
except OSError as e:
    print("rm dir", e.args[0])
try:
    os.rmdir("t.txt")
except OSError as e:
    print("rmdir file", e.args[0])
try:
    os.rmdir("d")
except OSError as e:
    print("rmdir nonempty", e.args[0])
os.remove("d/in.txt")
os.rmdir("d")
try:
    os.mkdir("/")
except OSError as e:
    print("mkdir /", e.args[0])
print(sorted(os.listdir()))
