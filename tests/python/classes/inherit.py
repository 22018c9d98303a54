# Lookup through the bases: depth first, left to right; isinstance/issubclass; super.
class A:
    x = 1

    def who(self):
        return "A"

    def hello(self):
        return "hello from " + self.who()


class B(A):
    pass


class C(A):
    x = 2

    def who(self):
        return "C"


class D(B, C):
    pass


d = D()
print(d.x, d.who(), d.hello())
print(isinstance(d, A), isinstance(d, C), isinstance(d, (int, B)), isinstance(1, A))
print(issubclass(D, A), issubclass(A, D), issubclass(D, (int, C)), issubclass(A, object))
print(isinstance(1, (str, object)), isinstance(d, object))

try:
    issubclass(1, int)
except TypeError:
    print("TypeError arg 1")

try:
    isinstance(1, 2)
except TypeError:
    print("TypeError arg 2")


class Base:
    def __init__(self, v):
        self.v = v

    def describe(self):
        return "Base"


class Child(Base):
    def __init__(self, v, w):
        super(Child, self).__init__(v)
        self.w = w

    def describe(self):
        return "Child of " + super(Child, self).describe()


c = Child(1, 2)
print(c.v, c.w, c.describe())


class Plain:
    def __init__(self):
        super(Plain, self).__init__()
        self.ok = True


print(Plain().ok)

try:
    super(1, c)
except TypeError:
    print("TypeError super")
