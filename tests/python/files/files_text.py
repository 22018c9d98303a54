# Text files: UTF-8 is checked on reading, readline finishes a character it started, open's
# buffering and encoding arguments are accepted, and the current directory moves by chdir.
import os
with open("u.bin", "wb") as f:
    f.write(bytes("aé€\n", "utf-8"))
    f.write(b"\xff\xfe\n")
with open("u.bin") as f:
    print(repr(f.readline(1)), repr(f.readline(2)), repr(f.readline(1)), repr(f.readline()))
    try:
        f.readline()
    except UnicodeError:
        print("UnicodeError")
with open("u.bin", "r", 5, "utf-8") as f:
    print(repr(f.read(3)))
try:
    open("u.bin").read()
except UnicodeError:
    print("UnicodeError on read")
print(open("u.bin", "rb").read())
print(os.getcwd())
os.chdir("lib")
print(os.getcwd())
os.chdir("..")
print(os.getcwd())
try:
    os.chdir("nowhere")
except OSError as e:
    print("chdir", e.args[0], os.getcwd())
os.mkdir("/lib/sub")
os.chdir("/lib/sub/")
open("here.txt", "w").write("in sub")
print(os.getcwd(), os.listdir(), os.listdir("/lib"), open("/lib/sub/here.txt").read())
os.chdir("../..")
print(os.getcwd(), open("lib//sub/./here.txt").read(), os.stat("lib/sub/")[0])
os.chdir("/")
print(os.stat("."), os.stat("/lib")[0], os.stat("lib/..")[0])
