# Every way a name's value can change is seen by the next lookup, however often the name was
# looked up before.
def read_x():
    return x

x = 1
for i in range(3):
    r = read_x()
print(r)
x = 2                      # store
print(read_x())
del x                      # delete
try:
    read_x()
except NameError:
    print("NameError")
globals()["x"] = 3         # the dict changed through globals()
print(read_x())
for i in range(200):       # the map grows and moves its table
    globals()["filler" + str(i)] = i
print(read_x(), filler199)
import __main__
__main__.x = 4             # a module's dict changed from outside
print(read_x())

def uses_len():
    return len("ab")
print(uses_len())
import builtins
original_len = len
builtins.len = lambda s: 99  # a builtin overridden, then restored
print(uses_len())
builtins.len = original_len
print(uses_len())
len = lambda s: -1           # a global shadows the builtin
print(uses_len())
del len
print(uses_len())

class C:
    a = 1
c = C()
for i in range(3):
    v = c.a
print(v)
c.a = 2                    # instance member shadows the class attribute
print(c.a, C.a)
del c.a
print(c.a)
C.a = 5                    # class attribute changed
print(c.a)
class D(C):
    pass
d = D()
print(d.a)
C.a = 6                    # a base's attribute changed after the subclass was used
print(d.a)
D.a = 7
print(d.a)
del D.a
print(d.a)

# Code run with locals of its own: a name read from the globals until the locals gain it.
g = {"v": "global"}
l = {}
exec("r = []\nfor k in range(3):\n    r.append(v)\n    if k == 0:\n        v = 'local'\n", g, l)
print(l["r"], g["v"])
