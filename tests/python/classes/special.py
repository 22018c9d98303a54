# Special methods reached through the type slots.
class V:
    def __init__(self, a):
        self.a = a

    def __repr__(self):
        return "V(" + repr(self.a) + ")"

    def __eq__(self, other):
        return isinstance(other, V) and self.a == other.a

    def __lt__(self, other):
        return self.a < other.a

    def __add__(self, other):
        return V(self.a + other.a)

    def __sub__(self, other):
        return V(self.a - other.a)

    def __len__(self):
        return self.a

    def __contains__(self, item):
        return item == self.a


v = V(3)
w = V(4)
print(v, [v, w], repr(v), str(v))
print(v == V(3), v == w, v != w, v != V(3), v < w, w < v)
print(v + w, w - v, len(v), bool(V(0)), bool(v))
print(3 in v, 4 in v)
x = v
x += w
print(x, v)
try:
    hash(v)
except TypeError:
    print("unhashable")

try:
    v * w
except TypeError:
    print("no mul")


class S:
    def __str__(self):
        return "S-str"

    def __repr__(self):
        return "S-repr"


print(S(), [S()])


class Box:
    def __init__(self):
        self.d = {}

    def __getitem__(self, k):
        return self.d[k]

    def __setitem__(self, k, v):
        self.d[k] = v

    def __delitem__(self, k):
        del self.d[k]

    def __call__(self, a, b=1):
        return a * 10 + b

    def __bool__(self):
        return False

    def __hash__(self):
        return 42


b = Box()
b["x"] = 5
print(b["x"], b(3), b(3, b=4), bool(b), hash(b))
del b["x"]
print(b.d)


class Count:
    def __init__(self, n):
        self.n = n
        self.i = 0

    def __iter__(self):
        return self

    def __next__(self):
        if self.i >= self.n:
            raise StopIteration
        self.i += 1
        return self.i


print(list(Count(4)))
for k in Count(2):
    print(k)


class Seq:
    def __getitem__(self, i):
        if i > 2:
            raise IndexError
        return i * i


print(list(Seq()))


class Dyn:
    real = 1

    def __getattr__(self, name):
        return name + "!"


dy = Dyn()
print(dy.real, dy.foo)


class Ctx:
    def __enter__(self):
        print("enter")
        return self

    def __exit__(self, a, b, c):
        print("exit", a is None)
        return False


with Ctx() as cx:
    print(type(cx) is Ctx)


class Plain:
    pass


a = Plain()
print(a == a, a == Plain(), hash(a) == hash(a))
print(callable(b))
