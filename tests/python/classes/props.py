# Properties, descriptors and __set_name__ on run-time classes.
class Temp:
    def __init__(self):
        self._c = 0

    @property
    def c(self):
        return self._c

    @c.setter
    def c(self, v):
        self._c = v

    @c.deleter
    def c(self):
        print("deleting")
        self._c = None

    @property
    def ro(self):
        return 99


t = Temp()
print(t.c)
t.c = 5
print(t.c, t._c)
del t.c
print(t.c)
print(t.ro)
try:
    t.ro = 1
except AttributeError:
    print("AttributeError")


class Desc:
    def __set_name__(self, owner, name):
        print("set_name", name)
        self.name = name

    def __get__(self, obj, objtype):
        return "got " + self.name

    def __set__(self, obj, value):
        print("set", self.name, value)


class Holder:
    first = Desc()
    second = Desc()


h = Holder()
print(h.first, h.second)
h.first = 3


class Sub(Temp):
    pass


s = Sub()
s.c = 7
print(s.c)


class Other:
    pass


def get(self):
    return 1


Other.p = property(get)
print(Other().p)
